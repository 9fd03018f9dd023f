// SPDX-License-Identifier: Apache-2.0
#pragma once
// A joystick or gamepad as the operating system reports it: axes and
// buttons by number. Linux's joystick interface (/dev/input/jsN) in
// platform/posix/; elsewhere opening one is refused.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace domectl {

struct JoystickEvent {
    bool axis = false;  // else a button
    std::uint8_t number = 0;
    // Axes from -32767 to 32767; buttons 1 pressed, 0 released.
    std::int16_t value = 0;

    bool operator==(const JoystickEvent&) const = default;
};

class Joystick {
  public:
    virtual ~Joystick() = default;
    // The events that came since the last call, without waiting (the
    // device's first ones tell where everything stands). Throws IoError
    // once the device is gone (unplugged, a read error, the end of a pipe).
    virtual std::vector<JoystickEvent> take_events() = 0;
    // As the device tells them; 0 when it does not (a pipe in its place).
    virtual int axis_count() const = 0;
    virtual std::string name() const = 0;
};

// Throws UsageError naming the path and the reason for a path that cannot
// be opened or is no joystick, and where the platform has no joystick
// interface.
std::unique_ptr<Joystick> open_joystick(const std::string& path);

}  // namespace domectl
