// SPDX-License-Identifier: Apache-2.0
#pragma once
// The per-camera record behind the handle the host holds.

#include <cstdint>

#include "sensormatic_speed_dome_ultra.h"

namespace speed_dome {

inline constexpr std::int32_t DEFAULT_ADDRESS = 1;

// Where the frames of a host that gave no send function go, so that sending
// never tests for one.
inline void send_nowhere(void* /*context*/, const std::uint8_t* /*frame*/,
                         std::int32_t /*length*/) {}

struct DriverInstance {
    void* context = nullptr;           // handed back with every frame
    SendFunction send = send_nowhere;  // never null
    // Demands of the previous motion call; only whether each is zero matters.
    std::int32_t lastPan = 0;
    std::int32_t lastTilt = 0;
    std::int32_t lastZoom = 0;
    std::int32_t address = DEFAULT_ADDRESS;  // only the low 8 bits reach the line
    bool menuFlag = false;
    bool zoomMode = false;  // NORTH and SOUTH drive zoom instead of tilt
    // Last direction or stop code motion handling sent for each axis; 0 until the first.
    std::uint8_t lastPanCode = 0;
    std::uint8_t lastTiltCode = 0;
};

}  // namespace speed_dome
