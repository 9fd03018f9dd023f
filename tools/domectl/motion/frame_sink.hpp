// SPDX-License-Identifier: Apache-2.0
#pragma once
// Where the frames that the driver hands over go: printed, or into the
// room's line writer, with the priority they go onto the line with.

#include <cstdint>
#include <span>

namespace domectl::motion {

// stop: a stop of something moving, first on the line. change: any frame
// of a request (a stop frame given as a change counts as a stop). settle: a
// stop of an axis at rest (the driver's first call stops both axes): no stop
// to hurry, it keeps its place among the changes. repeat: a held demand
// again, skipped while the line has other frames waiting.
enum class Priority { stop, change, settle, repeat };

class FrameSink {
  public:
    virtual ~FrameSink() = default;
    // May throw; the driver session keeps exceptions away from the driver.
    virtual void frame(std::span<const std::uint8_t> bytes, Priority priority) = 0;
};

}  // namespace domectl::motion
