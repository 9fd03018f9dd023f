// SPDX-License-Identifier: Apache-2.0
#pragma once
// Where the frames that the driver hands over go: printed, or onto a line.

#include <cstdint>
#include <ostream>
#include <span>

#include "platform/driver_trace.hpp"
#include "platform/serial_port.hpp"

namespace domectl {

class FrameSink {
  public:
    virtual ~FrameSink() = default;
    // May throw; the driver session keeps exceptions away from the driver.
    virtual void frame(std::span<const std::uint8_t> bytes) = 0;
};

// Each frame as a listing line: "01 C0 81 31 8D  address 1  PAN_WEST speed 49".
class PrintingSink final : public FrameSink {
  public:
    explicit PrintingSink(std::ostream& out) : out_(out) {}
    void frame(std::span<const std::uint8_t> bytes) override;

  private:
    std::ostream& out_;
};

// Each frame written to the port and drained before the next; echoed as a
// listing line when asked.
class PortSink final : public FrameSink {
  public:
    PortSink(SerialPort& port, std::ostream* echo) : port_(port), echo_(echo) {}
    void frame(std::span<const std::uint8_t> bytes) override;

  private:
    SerialPort& port_;
    std::ostream* echo_;
};

// Hands each frame on after what the driver wrote before sending it, so
// that its trace lines keep their place among the frames.
class TracedSink final : public FrameSink {
  public:
    TracedSink(FrameSink& inner, DriverTrace& trace) : inner_(inner), trace_(trace) {}
    void frame(std::span<const std::uint8_t> bytes) override {
        trace_.drain();
        inner_.frame(bytes);
    }

  private:
    FrameSink& inner_;
    DriverTrace& trace_;
};

}  // namespace domectl
