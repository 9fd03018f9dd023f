// SPDX-License-Identifier: Apache-2.0
#pragma once
// A motion demand as the driver takes it (movePtz): pan, tilt and zoom
// speeds, 0 at rest. One type from the page's and the keyboard's input
// down to the held demands.

#include <cstdint>

namespace domectl::motion {

struct Demand {
    std::int32_t pan = 0;
    std::int32_t tilt = 0;
    std::int32_t zoom = 0;

    bool rest() const { return pan == 0 && tilt == 0 && zoom == 0; }
    bool operator==(const Demand&) const = default;
};

}  // namespace domectl::motion
