// SPDX-License-Identifier: Apache-2.0
#include "host/frame_sink.hpp"

#include "line/frame_describer.hpp"

namespace domectl {

// Not flushed here: std::cout writes through C's stdout, as the driver's
// trace lines do, so the two stay in order however standard output is
// buffered; the command chooses the buffering.
void PrintingSink::frame(std::span<const std::uint8_t> bytes, Origin /*origin*/) {
    out_ << frame_line(bytes) << '\n';
}

}  // namespace domectl
