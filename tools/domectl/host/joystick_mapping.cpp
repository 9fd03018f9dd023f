// SPDX-License-Identifier: Apache-2.0
#include "host/joystick_mapping.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>

#include "errors.hpp"

namespace domectl {

namespace {

using nlohmann::json;

ButtonBinding button(int number, Function function, std::int32_t value = 0,
                     std::string target = {}) {
    return {number, function, value, std::move(target)};
}

// Walks the text as the parser reads it, counting the lines it has passed.
class LineCountingIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    LineCountingIterator(const char* at, int* line) : at_(at), line_(line) {}
    reference operator*() const { return *at_; }
    LineCountingIterator& operator++() {
        if (*at_ == '\n') {
            ++*line_;
        }
        ++at_;
        return *this;
    }
    LineCountingIterator operator++(int) {
        LineCountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const LineCountingIterator& other) const { return at_ == other.at_; }

  private:
    const char* at_;
    int* line_;
};

// Keeps the line of every key and array element, by its path
// ("buttons[2].function"), as the parser meets them.
class LineRecorder final : public json::json_sax_t {
  public:
    explicit LineRecorder(const int& line) : line_(line) {}

    std::map<std::string, int> lines;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(json::number_integer_t) override { return value(); }
    bool number_unsigned(json::number_unsigned_t) override { return value(); }
    bool number_float(json::number_float_t, const json::string_t&) override { return value(); }
    bool string(json::string_t&) override { return value(); }
    bool binary(json::binary_t&) override { return value(); }
    bool start_object(std::size_t) override {
        element();
        stack_.push_back({false, 0, path()});
        return true;
    }
    bool key(json::string_t& key) override {
        Level& level = stack_.back();
        key_ = (level.prefix.empty() ? "" : level.prefix + ".") + key;
        lines.emplace(key_, line_);
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        element();
        stack_.push_back({true, 0, path()});
        return true;
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const json::exception&) override {
        return false;
    }

  private:
    struct Level {
        bool array;
        int index;
        std::string prefix;
    };

    // The path of the value about to be read.
    std::string path() const { return stack_.empty() || stack_.back().array ? element_ : key_; }

    void element() {
        if (!stack_.empty() && stack_.back().array) {
            Level& level = stack_.back();
            element_ = level.prefix + "[" + std::to_string(level.index++) + "]";
            lines.emplace(element_, line_);
        }
    }
    bool value() {
        element();
        return true;
    }

    const int& line_;
    std::vector<Level> stack_;
    std::string key_;
    std::string element_;
};

class Checker {
  public:
    Checker(const std::map<std::string, int>& lines) : lines_(lines) {}

    [[noreturn]] void fail(const std::string& key, const std::string& message) const {
        // The key's own line, else the nearest enclosing one's.
        std::string path = key;
        for (;;) {
            if (const auto found = lines_.find(path); found != lines_.end()) {
                throw MappingError(found->second, key, message);
            }
            const std::size_t cut = path.find_last_of(".[");
            if (cut == std::string::npos || cut == 0) {
                throw MappingError(1, key, message);
            }
            path.resize(cut);
        }
    }

    void only_keys(const json& object, const std::string& at,
                   std::initializer_list<std::string_view> known) const {
        for (const auto& [key, ignored] : object.items()) {
            if (std::find(known.begin(), known.end(), key) == known.end()) {
                fail(at + key, "no such key");
            }
        }
    }

    double number(const json& object, const std::string& key, double low, double high) const {
        if (!object.contains(key)) {
            fail(key, "missing; a number from " + text(low) + " to " + text(high));
        }
        const json& value = object[key];
        if (!value.is_number() || !(value.get<double>() >= low && value.get<double>() <= high)) {
            fail(key, "a number from " + text(low) + " to " + text(high));
        }
        return value.get<double>();
    }

    int index(const json& value, const std::string& key) const {
        if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
            value.get<std::int64_t>() > 255) {
            fail(key, "a whole number from 0 to 255");
        }
        return value.get<int>();
    }

  private:
    static std::string text(double value) {
        std::string shown_value = std::to_string(value);
        shown_value.erase(shown_value.find_last_not_of('0') + 1);
        if (shown_value.ends_with('.')) {
            shown_value.pop_back();
        }
        return shown_value;
    }

    const std::map<std::string, int>& lines_;
};

}  // namespace

MappingError::MappingError(int line, const std::string& key, const std::string& message)
    : std::runtime_error("line " + std::to_string(line) + ": " + key + ": " + message),
      line_(line) {}

namespace {

// Tilt is inverted in both: a stick pushed forward reads negative.
JoystickMapping built_in(std::string name, double dead_zone, double curve, AxisBinding zoom,
                         std::vector<ButtonBinding> buttons) {
    return {std::move(name),   dead_zone, curve, AxisBinding{0, false}, AxisBinding{1, true}, zoom,
            std::move(buttons)};
}

}  // namespace

JoystickMapping standard_gamepad_mapping() {
    return built_in(
        "gamepad", 0.12, 2, {4, true},
        {button(0, Function::preset_a, 1), button(1, Function::preset_a, 2),
         button(2, Function::preset_b, 1), button(3, Function::preset_b, 2),
         button(4, Function::focus, -1), button(5, Function::focus, 1),
         button(6, Function::dome, -1), button(7, Function::dome, 1), button(8, Function::stop),
         button(9, Function::limit), button(10, Function::toggle)});
}

JoystickMapping three_axis_stick_mapping() {
    return built_in("stick", 0.08, 1.5, {2, false},
                    {button(0, Function::preset_a, 1), button(1, Function::preset_a, 2),
                     button(2, Function::focus, -1), button(3, Function::focus, 1),
                     button(4, Function::iris, -1), button(5, Function::iris, 1),
                     button(6, Function::dome, -1), button(7, Function::dome, 1)});
}

JoystickMapping read_mapping(std::string_view text, std::string name) {
    int line = 1;
    LineRecorder recorder(line);
    const LineCountingIterator first(text.data(), &line);
    const LineCountingIterator last(text.data() + text.size(), &line);
    json value;
    // The first pass keeps the lines, and on a syntax error stops on the
    // line at fault; the second builds the value (or says what is wrong).
    json::sax_parse(first, last, &recorder);
    try {
        value = json::parse(text);
    } catch (const json::exception& error) {
        // A syntax error, or a number past a double (out_of_range 406).
        std::string what = error.what();
        // "[json.exception.parse_error.101] parse error at line 3, ...": ours says the line.
        what = what.substr(what.find("] ") == std::string::npos ? 0 : what.find("] ") + 2);
        throw MappingError(line, "mapping", "not JSON: " + what);
    }
    const Checker check(recorder.lines);
    if (!value.is_object()) {
        check.fail("mapping", "an object, as the page exports it");
    }
    check.only_keys(value, "", {"device", "dead_zone", "curve", "axes", "buttons"});
    JoystickMapping mapping;
    mapping.name = std::move(name);
    mapping.dead_zone = check.number(value, "dead_zone", 0, 0.9);
    mapping.curve = check.number(value, "curve", 0.2, 5);
    if (!value.contains("axes") || !value["axes"].is_object()) {
        check.fail("axes", "an object of pan, tilt and zoom");
    }
    for (const auto& [axis_name, axis] : value["axes"].items()) {
        const std::string at = "axes." + axis_name;
        std::optional<AxisBinding>* slot = axis_name == "pan"    ? &mapping.pan
                                           : axis_name == "tilt" ? &mapping.tilt
                                           : axis_name == "zoom" ? &mapping.zoom
                                                                 : nullptr;
        if (slot == nullptr) {
            check.fail(at, "pan, tilt or zoom");
        }
        if (axis.is_null()) {
            continue;
        }
        if (!axis.is_object()) {
            check.fail(at, "an object with axis and invert, or null");
        }
        check.only_keys(axis, at + ".", {"axis", "invert"});
        if (!axis.contains("invert") || !axis["invert"].is_boolean()) {
            check.fail(at + ".invert", "true or false");
        }
        *slot = AxisBinding{check.index(axis.value("axis", json()), at + ".axis"),
                            axis["invert"].get<bool>()};
    }
    if (!value.contains("buttons") || !value["buttons"].is_array()) {
        check.fail("buttons", "a list");
    }
    for (std::size_t i = 0; i < value["buttons"].size(); ++i) {
        const json& entry = value["buttons"][i];
        const std::string at = "buttons[" + std::to_string(i) + "]";
        if (!entry.is_object()) {
            check.fail(at, "an object with button and function");
        }
        check.only_keys(entry, at + ".", {"button", "function", "value", "target"});
        const json function_value = entry.value("function", json());
        const std::optional<Function> function =
            function_value.is_string() ? function_named(function_value.get<std::string>())
                                       : std::nullopt;
        if (!function) {
            check.fail(at + ".function",
                       "no function " + shown(function_value.dump()) +
                           " (steer, speed, zoom, stop, focus, iris, preset_a, preset_b, panel, "
                           "toggle, limit, help, dome, quit)");
        }
        const json number = entry.value("value", json(0));
        if (!number.is_number_integer() || std::abs(number.get<std::int64_t>()) > 10000) {
            check.fail(at + ".value", "a whole number");
        }
        const json target = entry.value("target", json(""));
        if (!target.is_string()) {
            check.fail(at + ".target", "a text");
        }
        mapping.buttons.push_back(button(check.index(entry.value("button", json()), at + ".button"),
                                         *function, number.get<std::int32_t>(),
                                         target.get<std::string>()));
    }
    return mapping;
}

double shaped(double position, double dead_zone, double curve) {
    const double magnitude = std::min(1.0, std::abs(position));
    if (magnitude <= dead_zone) {
        return 0;
    }
    return std::copysign(std::pow((magnitude - dead_zone) / (1 - dead_zone), curve), position);
}

std::vector<JoystickState::Press> JoystickState::take(const JoystickEvent& event,
                                                      const JoystickMapping& mapping) {
    std::vector<Press> presses;
    if (event.axis) {
        axes_[event.number] = event.value;
        return presses;
    }
    const bool down = event.value != 0;
    bool& was = buttons_[event.number];
    if (was == down) {
        return presses;
    }
    was = down;
    for (const ButtonBinding& binding : mapping.buttons) {
        if (binding.button == event.number) {
            presses.push_back({&binding, down});
        }
    }
    return presses;
}

Demand JoystickState::demand(const JoystickMapping& mapping, std::int32_t top) const {
    const auto position = [&](const std::optional<AxisBinding>& binding) {
        if (!binding) {
            return 0.0;
        }
        const auto found = axes_.find(binding->axis);
        const double raw = found == axes_.end() ? 0.0 : found->second / 32767.0;
        return shaped(binding->invert ? -raw : raw, mapping.dead_zone, mapping.curve);
    };
    const auto speed = [&](double value) {
        return static_cast<std::int32_t>(std::lround(value * top));
    };
    const double zoom = position(mapping.zoom);
    return {speed(position(mapping.pan)), speed(position(mapping.tilt)), (zoom > 0) - (zoom < 0)};
}

}  // namespace domectl
