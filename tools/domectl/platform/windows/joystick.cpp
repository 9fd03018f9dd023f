// SPDX-License-Identifier: Apache-2.0
#include "platform/joystick.hpp"

#include "errors.hpp"

namespace domectl {

// Refuses every path with a UsageError that names it, so on this platform no Joystick is ever
// returned.
std::unique_ptr<Joystick> open_joystick(const std::string& path) {
    throw UsageError("--joystick " + shown(path) +
                     ": reading a joystick needs Linux's joystick interface (/dev/input/jsN)");
}

}  // namespace domectl
