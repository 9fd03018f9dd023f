// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

#include "interface/driver_instance.hpp"

namespace speed_dome {

// Sends the short frames of one numbered command (SpeedDomeCommand) and
// gives its SpeedDomeResult. A refused command sends nothing and changes
// nothing.
std::int32_t execute_command(const DriverInstance& instance, std::int32_t command,
                             std::int32_t value) noexcept;

}  // namespace speed_dome
