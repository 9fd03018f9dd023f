// SPDX-License-Identifier: Apache-2.0
#pragma once
// The two ways a frame leaves the driver: built on the stack, handed whole to
// the host's SendFunction, forgotten. Inline, because every request ends here
// and a host may repeat motion requests many times a second.

#include <cstdint>

#include "interface/driver_instance.hpp"
#include "protocol/command_codes.hpp"
#include "protocol/frame.hpp"

namespace speed_dome {

template <std::size_t N>
inline void hand_to_host(const DriverInstance& instance, const std::array<std::uint8_t, N>& frame) {
    instance.send(instance.context, frame.data(), static_cast<std::int32_t>(N));
}

inline void send_code(const DriverInstance& instance, Code code) noexcept {
    hand_to_host(instance, make_short_frame(instance.address, code));
}

inline void send_speed_frame(const DriverInstance& instance, Code direction,
                             std::uint8_t speed) noexcept {
    hand_to_host(instance, make_speed_frame(instance.address, direction, speed));
}

}  // namespace speed_dome
