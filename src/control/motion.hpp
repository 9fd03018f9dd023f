// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

#include "interface/driver_instance.hpp"

namespace speed_dome {

// A continuous pan, tilt and zoom demand: sends the stops the change from the
// previous demand calls for, a speed frame for each demanded axis, or a zoom
// frame while pan and tilt are idle. Always 0.
std::int32_t move_ptz(DriverInstance& instance, std::int32_t pan, std::int32_t tilt,
                      std::int32_t zoom) noexcept;

}  // namespace speed_dome
