#include "host/frame_sink.hpp"

#include "line/frame_describer.hpp"

namespace domectl {

void PrintingSink::frame(std::span<const std::uint8_t> bytes) {
    // Flushed at once, so the lines interleave rightly with the driver's own
    // trace lines on standard output.
    out_ << frame_line(bytes) << std::endl;
}

void PortSink::frame(std::span<const std::uint8_t> bytes) {
    port_.write_and_drain(bytes);
    if (echo_ != nullptr) {
        *echo_ << frame_line(bytes) << std::endl;
    }
}

}  // namespace domectl
