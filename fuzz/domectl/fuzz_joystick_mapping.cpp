// SPDX-License-Identifier: Apache-2.0
// A mapping file's bytes into the joystick mapping reader. Whatever it
// takes stays in its ranges and reads back the same once written out as
// the page exports it; whatever it refuses is refused as a MappingError
// naming a line of the text. A stick driven through an accepted mapping
// asks for no more than full speed and zoom as a direction only.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "host/joystick_mapping.hpp"
#include "pieces.hpp"

namespace {

using namespace domectl;
using nlohmann::json;

void fail(const char* what) { fuzz::fail("joystick mapping", what); }

// An unbound axis is written as null under its own key, so the text names all three axes and the
// reader must turn null back into an empty binding.
json axis_json(const std::optional<AxisBinding>& binding) {
    return binding ? json{{"axis", binding->axis}, {"invert", binding->invert}} : json(nullptr);
}

// Doubles are dumped with enough digits to read back to the same value, which is what lets same()
// compare them with ==.
std::string written(const JoystickMapping& mapping) {
    json buttons = json::array();
    for (const ButtonBinding& button : mapping.buttons) {
        buttons.push_back({{"button", button.button},
                           {"function", std::string(function_name(button.function))},
                           {"value", button.value},
                           {"target", button.target}});
    }
    return json{{"dead_zone", mapping.dead_zone},
                {"curve", mapping.curve},
                {"axes",
                 {{"pan", axis_json(mapping.pan)},
                  {"tilt", axis_json(mapping.tilt)},
                  {"zoom", axis_json(mapping.zoom)}}},
                {"buttons", buttons}}
        .dump(2);
}

bool in_range(const std::optional<AxisBinding>& binding) {
    // No binding counts as in range; the limit of 255 matches the one-byte event numbers that
    // steer() makes.
    return !binding || (binding->axis >= 0 && binding->axis <= 255);
}

void check_ranges(const JoystickMapping& mapping) {
    // Each range is tested as a negated whole, so a NaN, for which every comparison is false,
    // fails too.
    if (!(mapping.dead_zone >= 0 && mapping.dead_zone <= 0.9) ||
        !(mapping.curve >= 0.2 && mapping.curve <= 5)) {
        fail("dead zone or curve out of range");
    }
    if (!in_range(mapping.pan) || !in_range(mapping.tilt) || !in_range(mapping.zoom)) {
        fail("an axis out of range");
    }
    for (const ButtonBinding& button : mapping.buttons) {
        if (button.button < 0 || button.button > 255 || std::abs(button.value) > 10000) {
            fail("a button or its value out of range");
        }
    }
}

bool same(const JoystickMapping& a, const JoystickMapping& b) {
    return a.dead_zone == b.dead_zone && a.curve == b.curve && a.pan == b.pan &&
           a.tilt == b.tilt && a.zoom == b.zoom && a.buttons == b.buttons;
}

// The input's bytes once more, as stick events, through the mapping.
void steer(const JoystickMapping& mapping, const std::uint8_t* data, std::size_t size) {
    constexpr std::int32_t top = 99;
    JoystickState state;
    // Four bytes make one event and a shorter tail is dropped: 10 bytes give events at 0 and 4.
    // The state lives outside the loop, so each demand builds on the events before it.
    for (std::size_t at = 0; at + 4 <= size; at += 4) {
        JoystickEvent event;
        event.axis = (data[at] & 1) != 0;
        event.number = data[at + 1];
        // High byte first: FF 00 gives 65280, which the cast turns into -256. Only 80 00 gives
        // -32768, raised to -32767 on the next line so that both directions reach equally far.
        const auto value = static_cast<std::int16_t>(data[at + 2] << 8 | data[at + 3]);
        event.value = value == -32768 ? std::int16_t{-32767} : value;
        for (const JoystickState::Press& press : state.take(event, mapping)) {
            if (press.binding->button != event.number) {
                fail("a press of another button");
            }
        }
        const auto demand = state.demand(mapping, top);
        if (std::abs(demand.pan) > top || std::abs(demand.tilt) > top ||
            std::abs(demand.zoom) > 1) {
            fail("a demand past full speed");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    JoystickMapping mapping;
    try {
        mapping = read_mapping(text, "fuzz");
    } catch (const MappingError& error) {
        // A refusal is a normal end for an input, provided its line counts from 1. Other exception
        // types are not caught and end the run.
        if (error.line() < 1) {
            fail("an error on no line");
        }
        return 0;
    }
    check_ranges(mapping);
    JoystickMapping again;
    try {
        // Here a refusal is a fault, since the text comes from a mapping already accepted.
        again = read_mapping(written(mapping), "again");
    } catch (const MappingError&) {
        fail("a mapping taken is refused once written out");
    }
    if (!same(mapping, again)) {
        fail("a mapping reads back different once written out");
    }
    // Both ends, the centre and points between; the negated test below also catches a NaN.
    for (const double position : {-1.0, -0.5, 0.0, 0.25, 1.0}) {
        const double shaped_position = shaped(position, mapping.dead_zone, mapping.curve);
        if (!(std::abs(shaped_position) <= 1)) {
            fail("a shaped position past full deflection");
        }
    }
    // The bytes that parsed as text now serve as events: an opening brace, a newline and two
    // spaces (7B 0A 20 20) move axis 10 to 8224.
    steer(mapping, data, size);
    return 0;
}
