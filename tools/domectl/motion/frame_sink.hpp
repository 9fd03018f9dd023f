// SPDX-License-Identifier: Apache-2.0
#pragma once
// Where the frames that the driver hands over go: printed, or into the
// room's line writer.

#include <cstdint>
#include <span>

namespace domectl::motion {

// A repeat of a held demand may be skipped while the line is busy; every
// other frame goes out. A stop for an axis at rest (the driver's first call
// stops both axes) is no stop to hurry: it waits its turn as a change.
enum class Origin { request, repeat, idle_stop };

class FrameSink {
  public:
    virtual ~FrameSink() = default;
    // May throw; the driver session keeps exceptions away from the driver.
    virtual void frame(std::span<const std::uint8_t> bytes, Origin origin) = 0;
};

}  // namespace domectl::motion
