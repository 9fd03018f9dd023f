// SPDX-License-Identifier: Apache-2.0
#pragma once
// The frame sinks of the host: printed as a listing, and kept in order with
// the driver's trace lines. Onto a line they go through motion/.

#include <cstdint>
#include <span>

#include "motion/frame_sink.hpp"
#include "platform/driver_trace.hpp"

namespace domectl {

using motion::FrameSink;
using motion::Priority;

// Each frame as a listing line on domectl's standard output:
// "01 C0 81 31 8D  address 1  PAN_WEST speed 49".
class PrintingSink final : public FrameSink {
  public:
    void frame(std::span<const std::uint8_t> bytes, Priority priority) override;
};

// Hands each frame on after what the driver wrote before sending it, so
// that its trace lines keep their place among the frames.
class TracedSink final : public FrameSink {
  public:
    TracedSink(FrameSink& inner, DriverTrace& trace) : inner_(inner), trace_(trace) {}
    void frame(std::span<const std::uint8_t> bytes, Priority priority) override {
        trace_.drain();
        inner_.frame(bytes, priority);
    }

  private:
    FrameSink& inner_;
    DriverTrace& trace_;
};

}  // namespace domectl
