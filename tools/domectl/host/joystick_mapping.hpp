// SPDX-License-Identifier: Apache-2.0
#pragma once
// How a joystick's axes and buttons steer a dome: the mapping the page
// exports, read from its JSON, the built-in ones, and the state of a stick
// turned into a demand. No device here: numbered axes and buttons in.
//
//   {"dead_zone": 0.1, "curve": 1.5,
//    "axes": {"pan": {"axis": 0, "invert": false}, "tilt": ..., "zoom": null},
//    "buttons": [{"button": 4, "function": "focus", "value": -1, "target": ""}]}

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/key_bindings.hpp"
#include "host/keyboard_control.hpp"
#include "platform/joystick.hpp"

namespace domectl {

struct AxisBinding {
    int axis = 0;
    bool invert = false;

    bool operator==(const AxisBinding&) const = default;
};

struct ButtonBinding {
    int button = 0;
    Function function = Function::stop;
    std::int32_t value = 0;
    std::string target;

    bool operator==(const ButtonBinding&) const = default;
};

struct JoystickMapping {
    // What the status line calls it: "gamepad", "stick", a file's name.
    std::string name;
    double dead_zone = 0.1;
    double curve = 1.0;
    std::optional<AxisBinding> pan, tilt, zoom;
    std::vector<ButtonBinding> buttons;
};

// Linux's numbering of a standard gamepad (xpad): left stick pans and
// tilts, the right stick's vertical zooms, shoulders focus, start and back
// switch domes.
JoystickMapping standard_gamepad_mapping();
// A stick with a twist: X pans, Y tilts, the twist (axis 2) zooms.
JoystickMapping three_axis_stick_mapping();

// A mapping file that cannot be used: the line and the key at fault.
class MappingError : public std::runtime_error {
  public:
    MappingError(int line, const std::string& key, const std::string& message);
    int line() const { return line_; }

  private:
    int line_;
};

// What a mapping file may hold; the page is given the same from the server.
inline constexpr double DEAD_ZONE_LOWEST = 0;
inline constexpr double DEAD_ZONE_HIGHEST = 0.9;
inline constexpr double CURVE_LOWEST = 0.2;
inline constexpr double CURVE_HIGHEST = 5;
inline constexpr int INPUT_HIGHEST = 255;  // axis and button numbers from 0
// The presets a button calls, as the driver's capabilities offer them.
inline constexpr int PRESET_FIRST = 1;
inline constexpr int PRESET_LAST = 7;
// The panel elements a button may click (TOGGLE has a function of its own).
std::span<const std::string_view> clickable_elements();

// Throws MappingError. Refused: unknown keys, functions and targets, values
// a function does not take, numbers out of range (past 64 bits among them),
// one button bound twice.
JoystickMapping read_mapping(std::string_view text, std::string name);

// The mapping as a file holds it, each binding with its value and target.
std::string mapping_text(const JoystickMapping& mapping);

// An axis position from -1 to 1, shaped: nothing inside the dead zone, then
// from 0 to 1 along the curve (above 1: finer near the middle).
double shaped(double position, double dead_zone, double curve);

// The demand of a stick's axis whose full deflection is top: nothing inside
// the dead zone, and past it never less than SPEED_SLOWEST_MOVING, so the
// first deflection that counts moves the dome slowly instead of telling it
// speed 0. The one rule of the console's sticks and the page's.
std::int32_t stick_demand(double position, double dead_zone, double curve, std::int32_t top);

// The stick as it stands, and what it asks for.
class JoystickState {
  public:
    struct Press {
        const ButtonBinding* binding;
        bool down;
    };

    // Records the event; the button bindings it presses or releases.
    std::vector<Press> take(const JoystickEvent& event, const JoystickMapping& mapping);

    // Full deflection is top; zoom a direction only.
    Demand demand(const JoystickMapping& mapping, std::int32_t top) const;

  private:
    std::map<int, std::int16_t> axes_;
    std::map<int, bool> buttons_;
};

}  // namespace domectl
