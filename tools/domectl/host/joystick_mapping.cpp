// SPDX-License-Identifier: Apache-2.0
#include "host/joystick_mapping.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "errors.hpp"
#include "sensormatic_speed_dome_ultra.h"

namespace domectl {

namespace {

using nlohmann::json;

// Keeps the tables below short. The defaults, 0 and an empty target, are what button_value and
// check_target require of a function that takes neither.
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

    // The parser may copy its iterators, so the count lives outside them and all copies share it.
    // Each character must be passed by one copy only, or its line end would count twice.
    LineCountingIterator(const char* at, int* line) : at_(at), line_(line) {}
    reference operator*() const { return *at_; }
    LineCountingIterator& operator++() {
        // The count rises when the line end is passed, so the line end itself still belongs to the
        // line it closes.
        if (*at_ == '\n') {
            ++*line_;
        }
        ++at_;
        return *this;
    }
    // The copy returned has the old position but shares the counter, which has already moved on.
    LineCountingIterator operator++(int) {
        LineCountingIterator before = *this;
        ++*this;
        return before;
    }
    // Only positions are compared; the end iterator is reached this way and never read.
    bool operator==(const LineCountingIterator& other) const { return at_ == other.at_; }

  private:
    const char* at_;
    int* line_;
};

// Keeps the line of every key and array element, by its path
// ("buttons[2].function"), as the parser meets them; stops at a key that an
// object gives twice, which the parser would take the last of.
class LineRecorder final : public json::json_sax_t {
  public:
    // Bound to the same counter that LineCountingIterator raises, so at each callback it tells how
    // far the parser has read.
    explicit LineRecorder(const int& line) : line_(line) {}

    struct Twice {
        std::string key;
        int line;
        int first_line;
    };

    std::map<std::string, int> lines;
    std::optional<Twice> twice;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(json::number_integer_t) override { return value(); }
    bool number_unsigned(json::number_unsigned_t) override { return value(); }
    bool number_float(json::number_float_t, const json::string_t&) override { return value(); }
    bool string(json::string_t&) override { return value(); }
    bool binary(json::binary_t&) override { return value(); }
    bool start_object(std::size_t) override {
        // element() must come first: for an object inside an array it sets element_, which path()
        // then returns as the new level's prefix. After the push, path() would look at the new
        // level instead of the enclosing one.
        element();
        stack_.push_back({false, 0, path(), {}});
        return true;
    }
    bool key(json::string_t& key) override {
        Level& level = stack_.back();
        // In {"axes": {"pan": {"axis": 0}}} the prefixes are "", "axes" and "axes.pan", so the
        // innermost key is kept as "axes.pan.axis".
        key_ = (level.prefix.empty() ? "" : level.prefix + ".") + key;
        // Repeats are looked for within one object only, by the bare key: "button" may stand in
        // each entry of the list, but not twice in one entry. Returning false ends the pass.
        if (const auto [first, fresh] = level.keys.emplace(key, line_); !fresh) {
            twice = Twice{key_, line_, first->second};
            return false;
        }
        // Two different nestings can spell the same path, such as a key "a.b" and a key "b" inside
        // "a". That is no repeat, and the first line met is kept.
        lines.emplace(key_, line_);
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        element();
        stack_.push_back({true, 0, path(), {}});
        return true;
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    // Only stops the pass, leaving the line counter where reading ended. read_mapping gets the
    // wording of the error from its second parse.
    bool parse_error(std::size_t, const std::string&, const json::exception&) override {
        return false;
    }

  private:
    struct Level {
        bool array;
        int index;
        std::string prefix;
        // An object's keys so far, each with its line.
        std::map<std::string, int> keys;
    };

    // The path of the value about to be read.
    std::string path() const { return stack_.empty() || stack_.back().array ? element_ : key_; }

    // Called for every value, but acts only directly inside an array. The second entry of the
    // buttons list gets "buttons[1]" and leaves index at 2. Values under a key were already
    // recorded by key().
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
    // Holds a reference to the recorder's map, so the recorder must outlive the checker.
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

    // at is the path in front of the key with its dot, "axes.pan." for example, and empty at the
    // top level.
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
        // Both ends of the range are allowed, and whole numbers count as numbers here, so a curve
        // of 2 is as good as 2.0.
        if (!value.is_number() || !(value.get<double>() >= low && value.get<double>() <= high)) {
            fail(key, "a number from " + text(low) + " to " + text(high));
        }
        return value.get<double>();
    }

    // Callers pass null for a key that is absent, so a missing index and a wrong one give the same
    // message.
    int index(const json& value, const std::string& key) const {
        const std::optional<std::int64_t> number = whole(value, 0, INPUT_HIGHEST);
        if (!number) {
            fail(key, "a whole number from 0 to " + std::to_string(INPUT_HIGHEST));
        }
        return static_cast<int>(*number);
    }

    // A whole number from low to high; none for anything else. An unsigned
    // one is compared as it is: 18446744073709551615 is not -1.
    static std::optional<std::int64_t> whole(const json& value, std::int64_t low,
                                             std::int64_t high) {
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            // high is known not to be negative before it is cast to unsigned, and number is cast
            // back only once it is no greater than high, so neither cast can change a value.
            if (high >= 0 && number <= static_cast<std::uint64_t>(high) &&
                static_cast<std::int64_t>(number) >= low) {
                return static_cast<std::int64_t>(number);
            }
            return std::nullopt;
        }
        // Negative numbers arrive here, as do signed ones made in code, such as the default
        // json(0). A number written 1.0 is a floating one and is refused.
        if (value.is_number_integer()) {
            const auto number = value.get<std::int64_t>();
            if (number >= low && number <= high) {
                return number;
            }
        }
        return std::nullopt;
    }

  private:
    static std::string text(double value) {
        // to_string gives six decimals: 0.500000 is cut to 0.5, while 1.000000 is cut to "1." and
        // then loses its point as well.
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

// Zoom sits on axis 4 and is inverted like tilt. The last three functions take no value, so their
// bindings rely on the defaults of button().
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

namespace {

// Serves three uses: the check of a panel target, the list in its error message, in this order,
// and clickable_elements().
constexpr std::string_view CLICKABLE[] = {
    SPEED_DOME_ELEMENT_OPEN_CLOSE_MENU, SPEED_DOME_ELEMENT_OK,   SPEED_DOME_ELEMENT_NORTH,
    SPEED_DOME_ELEMENT_SOUTH,           SPEED_DOME_ELEMENT_WEST, SPEED_DOME_ELEMENT_EAST};

// The value a function takes: a direction, a preset, or none (0).
std::int32_t button_value(const Checker& check, const json& value, Function function,
                          const std::string& key) {
    switch (function) {
    case Function::steer:
    case Function::speed:
    case Function::zoom:
    case Function::focus:
    case Function::iris:
    case Function::dome:
        // Zero is refused because these functions need a direction. An absent value is read as 0,
        // so it ends in the same error.
        if (const auto number = Checker::whole(value, -1, 1); number && *number != 0) {
            return static_cast<std::int32_t>(*number);
        }
        // fail never returns, so control cannot run on into the preset cases.
        check.fail(key, "-1 or 1");
    case Function::preset_a:
    case Function::preset_b:
        if (const auto number = Checker::whole(value, PRESET_FIRST, PRESET_LAST)) {
            return static_cast<std::int32_t>(*number);
        }
        check.fail(key, "a preset from " + std::to_string(PRESET_FIRST) + " to " +
                            std::to_string(PRESET_LAST));
    default:
        // An explicit 0 is accepted as well as an absent value, since mapping_text writes the
        // value out for every binding.
        if (Checker::whole(value, 0, 0)) {
            return 0;
        }
        check.fail(key, "0, or none: " + std::string(function_name(function)) + " takes no value");
    }
}

void check_target(const Checker& check, const std::string& target, Function function,
                  const std::string& key) {
    if (function == Function::steer) {
        // dump() puts the target in quotes and escapes it, so the message shows where the text
        // begins and ends.
        if (target != "pan" && target != "tilt") {
            check.fail(key, "no target " + shown(json(target).dump()) + " (pan, tilt)");
        }
    } else if (function == Function::panel) {
        if (std::find(std::begin(CLICKABLE), std::end(CLICKABLE), target) == std::end(CLICKABLE)) {
            std::string ids;
            for (const std::string_view id : CLICKABLE) {
                ids += (ids.empty() ? "" : ", ") + std::string(id);
            }
            check.fail(key, "no target " + shown(json(target).dump()) + " (" + ids + ")");
        }
    } else if (!target.empty()) {
        check.fail(key,
                   "\"\", or none: " + std::string(function_name(function)) + " takes no target");
    }
}

}  // namespace

// The span points at a constant array that lives as long as the program, so callers may keep it.
std::span<const std::string_view> clickable_elements() { return CLICKABLE; }

// Works in two stages: the text is read for line numbers and repeated keys, then parsed and
// checked from the top down. The first fault found throws, so a mapping that is returned has
// passed every check.
JoystickMapping read_mapping(std::string_view text, std::string name) {
    int line = 1;
    LineRecorder recorder(line);
    const LineCountingIterator first(text.data(), &line);
    const LineCountingIterator last(text.data() + text.size(), &line);
    json value;
    // The first pass keeps the lines, and on a syntax error stops on the
    // line at fault; the second builds the value (or says what is wrong).
    json::sax_parse(first, last, &recorder);
    // Must come before the real parse, which would accept the text and silently keep the last of
    // the two values.
    if (recorder.twice) {
        throw MappingError(recorder.twice->line, recorder.twice->key,
                           "given twice (line " + std::to_string(recorder.twice->first_line) +
                               " too)");
    }
    try {
        value = json::parse(text);
    } catch (const json::exception& error) {
        // A syntax error, or a number past a double (out_of_range 406).
        std::string what = error.what();
        // "[json.exception.parse_error.101] parse error at line 3, ...": ours says the line.
        what = what.substr(what.find("] ") == std::string::npos ? 0 : what.find("] ") + 2);
        // line still holds the place where the first pass stopped, as the second parse reads the
        // text without the counting iterators.
        throw MappingError(line, "mapping", "not JSON: " + what);
    }
    const Checker check(recorder.lines);
    if (!value.is_object()) {
        check.fail("mapping", "an object, as the page exports it");
    }
    check.only_keys(value, "", {"device", "dead_zone", "curve", "axes", "buttons"});
    JoystickMapping mapping;
    mapping.name = std::move(name);
    mapping.dead_zone = check.number(value, "dead_zone", DEAD_ZONE_LOWEST, DEAD_ZONE_HIGHEST);
    mapping.curve = check.number(value, "curve", CURVE_LOWEST, CURVE_HIGHEST);
    if (!value.contains("axes") || !value["axes"].is_object()) {
        check.fail("axes", "an object of pan, tilt and zoom");
    }
    for (const auto& [axis_name, axis] : value["axes"].items()) {
        const std::string at = "axes." + axis_name;
        // The name picks the member to fill, so the code below serves all three axes alike.
        std::optional<AxisBinding>* slot = axis_name == "pan"    ? &mapping.pan
                                           : axis_name == "tilt" ? &mapping.tilt
                                           : axis_name == "zoom" ? &mapping.zoom
                                                                 : nullptr;
        if (slot == nullptr) {
            check.fail(at, "pan, tilt or zoom");
        }
        // null means the same as leaving the axis out: the member stays empty, and
        // JoystickState::demand reads that axis as 0.
        if (axis.is_null()) {
            continue;
        }
        if (!axis.is_object()) {
            check.fail(at, "an object with axis and invert, or null");
        }
        check.only_keys(axis, at + ".", {"axis", "invert"});
        // invert has no default; an axis object must state it.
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
        // An absent function becomes null, which is not a string and so fails below like an
        // unknown name, with the list of known ones.
        const json function_value = entry.value("function", json());
        const std::optional<Function> function =
            function_value.is_string() ? function_named(function_value.get<std::string>())
                                       : std::nullopt;
        if (!function) {
            std::string names;
            for (const std::string_view known : function_names()) {
                names += (names.empty() ? "" : ", ") + std::string(known);
            }
            check.fail(at + ".function",
                       "no function " + shown(function_value.dump()) + " (" + names + ")");
        }
        const int number = check.index(entry.value("button", json()), at + ".button");
        // Each earlier entry was either added or ended the reading, so j is also the entry's index
        // in the text, and the message can point at it.
        for (std::size_t j = 0; j < mapping.buttons.size(); ++j) {
            if (mapping.buttons[j].button == number) {
                check.fail(at + ".button", "button " + std::to_string(number) +
                                               " is bound twice (buttons[" + std::to_string(j) +
                                               "] too)");
            }
        }
        // An absent target reads as an empty one; check_target decides whether the function may go
        // without.
        const json target_value = entry.value("target", json(""));
        if (!target_value.is_string()) {
            check.fail(at + ".target", "a text");
        }
        const std::string target = target_value.get<std::string>();
        const std::int32_t argument =
            button_value(check, entry.value("value", json(0)), *function, at + ".value");
        check_target(check, target, *function, at + ".target");
        mapping.buttons.push_back(button(number, *function, argument, target));
    }
    return mapping;
}

// Maps a stick position to -1 to 1, with the dead zone cut out and the rest stretched to start at
// 0. With dead zone 0.12 and curve 2, a position of -0.56 gives (0.56 - 0.12) / 0.88 = 0.5,
// squared 0.25, and so -0.25. dead_zone must be below 1, or the division fails.
double shaped(double position, double dead_zone, double curve) {
    // The limit matters at the negative end, where an axis value of -32768 divided by 32767 lies
    // just past -1.
    const double magnitude = std::min(1.0, std::abs(position));
    if (magnitude <= dead_zone) {
        return 0;
    }
    // The power is taken of the magnitude and the sign put back after: a fractional curve such as
    // 1.5 has no real result for a negative base.
    return std::copysign(std::pow((magnitude - dead_zone) / (1 - dead_zone), curve), position);
}

// Scales the shaped position to a speed of at most top. With top 99, a shaped -0.25 gives 24.75,
// rounded to 25, so the demand is -25. A small deflection past the dead zone would round to 0; it
// is raised to SPEED_SLOWEST_MOVING so that the dome still moves.
std::int32_t stick_demand(double position, double dead_zone, double curve, std::int32_t top) {
    const double part = shaped(position, dead_zone, curve);
    if (part == 0) {
        return 0;
    }
    // Rounded alike both ways, as the page's Math.round of the magnitude.
    const auto magnitude = std::max(SPEED_SLOWEST_MOVING,
                                    static_cast<std::int32_t>(std::lround(std::abs(part) * top)));
    return part < 0 ? -magnitude : magnitude;
}

// Writes what read_mapping accepts. The name is left out, because read_mapping takes it as a
// separate argument. An unbound axis is written as null.
std::string mapping_text(const JoystickMapping& mapping) {
    const auto axis = [](const std::optional<AxisBinding>& bound) {
        return bound ? json{{"axis", bound->axis}, {"invert", bound->invert}} : json(nullptr);
    };
    // Made an array from the start: with no bindings a plain json value would be written as null,
    // which read_mapping refuses as a button list.
    json buttons = json::array();
    for (const ButtonBinding& bound : mapping.buttons) {
        buttons.push_back({{"button", bound.button},
                           {"function", function_name(bound.function)},
                           {"value", bound.value},
                           {"target", bound.target}});
    }
    return json{
        {"dead_zone", mapping.dead_zone},
        {"curve", mapping.curve},
        {"axes",
         {{"pan", axis(mapping.pan)}, {"tilt", axis(mapping.tilt)}, {"zoom", axis(mapping.zoom)}}},
        {"buttons", buttons}}
        .dump();
}

// Axis events only update the state that demand() reads later; button events give the presses and
// releases to act on. Each Press points into mapping.buttons, so the mapping must stay alive and
// unchanged while the result is used.
std::vector<JoystickState::Press> JoystickState::take(const JoystickEvent& event,
                                                      const JoystickMapping& mapping) {
    std::vector<Press> presses;
    if (event.axis) {
        axes_[event.number] = event.value;
        return presses;
    }
    const bool down = event.value != 0;
    // A button not seen before starts as released, so an initial report of a released button
    // yields nothing. Repeats of the same state are dropped too.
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

// Computed afresh from the last known axis positions, so it can be called at any time, with or
// without a new event.
Demand JoystickState::demand(const JoystickMapping& mapping, std::int32_t top) const {
    // Where the bound axis stands, the way the mapping turns it.
    const auto position = [&](const std::optional<AxisBinding>& binding) {
        if (!binding) {
            return 0.0;
        }
        const auto found = axes_.find(binding->axis);
        // An axis that has not reported yet counts as centred. Dividing by 32767 makes the highest
        // reading exactly 1.
        const double raw = found == axes_.end() ? 0.0 : found->second / 32767.0;
        return binding->invert ? -raw : raw;
    };
    const auto speed = [&](const std::optional<AxisBinding>& binding) {
        return stick_demand(position(binding), mapping.dead_zone, mapping.curve, top);
    };
    // Zoom has a direction but no speed: the two comparisons give 1, -1 or, inside the dead zone,
    // 0. Pan and tilt keep their graded speed.
    const double zoom = shaped(position(mapping.zoom), mapping.dead_zone, mapping.curve);
    return {speed(mapping.pan), speed(mapping.tilt), (zoom > 0) - (zoom < 0)};
}

}  // namespace domectl
