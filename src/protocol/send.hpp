#pragma once
// The two ways a frame leaves the driver: built on the stack, handed whole to
// the host's SendFunction, forgotten.

#include <cstdint>

#include "interface/driver_instance.hpp"
#include "protocol/command_codes.hpp"

namespace speed_dome {

void send_code(const DriverInstance& instance, Code code) noexcept;
void send_speed_frame(const DriverInstance& instance, Code direction, std::uint8_t speed) noexcept;

}  // namespace speed_dome
