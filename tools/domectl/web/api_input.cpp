// SPDX-License-Identifier: Apache-2.0
#include "web/api_input.hpp"

#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "errors.hpp"

namespace domectl::web {

namespace {

using nlohmann::json;

// The body as a JSON object with exactly the given fields, each once: of
// two values for one key, the parser would keep one, not necessarily the
// one the sender meant.
json read_object(std::string_view body, std::initializer_list<const char*> fields) {
    std::vector<std::set<std::string>> keys;  // of each open object
    const json::parser_callback_t once = [&keys](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) {
            keys.emplace_back();
        } else if (event == json::parse_event_t::object_end) {
            keys.pop_back();
        } else if (event == json::parse_event_t::key &&
                   !keys.back().insert(parsed.get<std::string>()).second) {
            throw BadInput("field '" + shown(parsed.get<std::string>()) + "' given twice");
        }
        return true;
    };
    // The parser takes a NUL for the end of its input: what followed it
    // would pass unread. JSON has no bare NUL anywhere.
    json object = body.find('\0') == std::string_view::npos ? json::parse(body, once, false)
                                                             : json(json::value_t::discarded);
    if (object.is_discarded()) {
        throw BadInput("the body is not valid JSON");
    }
    if (!object.is_object()) {
        throw BadInput("the body is not a JSON object");
    }
    for (const char* field : fields) {
        if (!object.contains(field)) {
            throw BadInput(std::string("missing field \"") + field + "\"");
        }
    }
    for (const auto& item : object.items()) {
        bool known = false;
        for (const char* field : fields) {
            known = known || item.key() == field;
        }
        if (!known) {
            throw BadInput("unknown field '" + shown(item.key()) + "'");
        }
    }
    return object;
}

// Expects an object from read_object with this field in its list; at() would otherwise throw the
// library's own exception.
std::int32_t integer_field(const json& object, const char* field) {
    const json& value = object.at(field);
    // 1.0 and 1e3 are numbers but not integers; a bigger integer than 64
    // bits is parsed as a float and is refused here too.
    if (!value.is_number_integer()) {
        throw BadInput(std::string("\"") + field + "\" must be an integer");
    }
    constexpr auto low = std::numeric_limits<std::int32_t>::min();
    constexpr auto high = std::numeric_limits<std::int32_t>::max();
    // The parser stores non-negative integers as unsigned and negative ones as signed, and each is
    // compared in its own type. Read as signed, 18446744073709551615 would turn into -1 and seem
    // to fit. So 2147483647 and -2147483648 pass, 2147483648 is refused.
    const bool fits = value.is_number_unsigned()
                          ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(high)
                          : value.get<std::int64_t>() >= low && value.get<std::int64_t>() <= high;
    if (!fits) {
        throw BadInput(std::string("\"") + field + "\" is beyond 32 bits");
    }
    return static_cast<std::int32_t>(value.get<std::int64_t>());
}

std::string string_field(const json& object, const char* field) {
    const json& value = object.at(field);
    if (!value.is_string()) {
        throw BadInput(std::string("\"") + field + "\" must be a string");
    }
    return value.get<std::string>();
}

}  // namespace

motion::Demand read_move(std::string_view body) {
    const json object = read_object(body, {"pan", "tilt", "zoom"});
    return {integer_field(object, "pan"), integer_field(object, "tilt"),
            integer_field(object, "zoom")};
}

ExecuteInput read_execute(std::string_view body) {
    const json object = read_object(body, {"command", "value"});
    return {integer_field(object, "command"), integer_field(object, "value")};
}

// The id may be any string, even an empty one. The action must match exactly: "Press" is refused.
EventInput read_event(std::string_view body) {
    const json object = read_object(body, {"id", "action"});
    EventInput input;
    input.id = string_field(object, "id");
    const std::string action = string_field(object, "action");
    if (action != "press" && action != "release") {
        throw BadInput("\"action\" must be \"press\" or \"release\"");
    }
    // Only the two words get here, so false means release.
    input.press = action == "press";
    return input;
}

void read_take(std::string_view body) { read_object(body, {}); }

}  // namespace domectl::web
