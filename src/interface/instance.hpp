// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "interface/driver_instance.hpp"

namespace speed_dome {

// A new instance for one camera, addressed from its parameter text (null
// allowed); null when it cannot be allocated. Nothing is sent.
DriverInstance* create_instance(void* context, const char* parameters, SendFunction send) noexcept;

// Frees an instance; null is accepted. Nothing is sent.
void release_instance(DriverInstance* instance) noexcept;

}  // namespace speed_dome
