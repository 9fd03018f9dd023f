// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "interface/driver_instance.hpp"

namespace speed_dome {

// One button event: a SPEED_DOME_ELEMENT_ id and a SPEED_DOME_ACTION_ word.
// Both are compared exactly; anything unknown, null included, is ignored.
void handle_event(DriverInstance& instance, const char* element_id, const char* action) noexcept;

}  // namespace speed_dome
