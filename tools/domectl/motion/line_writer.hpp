// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one thread that writes to the line: it takes the frames in the
// scheduler's order and at its pace, and writes with no lock held, so no
// request ever waits for the line. Its own lock is a leaf: held for a few
// queue operations, never while anything waits, and no other lock is taken
// under it.

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "motion/frame_sink.hpp"
#include "motion/line_scheduler.hpp"
#include "platform/serial_port.hpp"

namespace domectl::motion {

// Where the bytes go: a serial port, or the dome model of a bench without
// one. write throws IoError when the line fails.
class LineEnd {
  public:
    virtual ~LineEnd() = default;
    virtual void write(std::span<const std::uint8_t> frame) = 0;
};

// A serial port as the line's end.
class PortEnd final : public LineEnd {
  public:
    explicit PortEnd(SerialPort& port) : port_(port) {}
    void write(std::span<const std::uint8_t> frame) override { port_.write_and_drain(frame); }

  private:
    SerialPort& port_;
};

class LineWriter {
  public:
    // report is called on the writer's thread for every failed write, with
    // the reason and whether a stop is to be tried again.
    using Report =
        std::function<void(const std::string& reason, const Frame& frame, bool retrying)>;

    LineWriter(LineEnd& end, Duration byte_time, Report report = {});
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;
    // Writes what waits (stops included, as the scheduler allows), then ends.
    ~LineWriter();

    // Any thread; never waits for the line. False for a dropped repeat.
    bool submit(Frame frame, Priority priority);

    // More than the backlog bound waits: refuse all but stops.
    bool busy() const;
    Duration frame_time(std::size_t bytes) const {
        return byte_time_ * static_cast<std::int64_t>(bytes);
    }

    // Waits until everything submitted is written or has failed; for a
    // script that waits on the line's time, and at the end.
    void drain();
    // Waits at most timeout for the line to be no longer busy; for a script,
    // which may wait for the line as no request may.
    void wait_for_room(std::chrono::milliseconds timeout);
    // Drops every waiting frame but the stops: an early end sends the stops
    // at once, and nothing after them.
    void discard_waiting();

    // The first write that failed for good, rethrown once; then none.
    void rethrow_failure();

  private:
    void run();

    LineEnd& end_;
    const Duration byte_time_;
    Report report_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable drained_;
    LineScheduler scheduler_;
    bool writing_ = false;
    bool closing_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

// The driver's frames into the writer: a repeat as a repeat, a stop of an
// axis at rest in its turn, the rest as changes (the scheduler knows a stop
// by its code).
class WriterSink final : public FrameSink {
  public:
    explicit WriterSink(LineWriter& writer) : writer_(writer) {}
    void frame(std::span<const std::uint8_t> bytes, Origin origin) override {
        writer_.submit(Frame(bytes.begin(), bytes.end()),
                       origin == Origin::repeat      ? Priority::repeat
                       : origin == Origin::idle_stop ? Priority::settle
                                                     : Priority::change);
    }

  private:
    LineWriter& writer_;
};

}  // namespace domectl::motion
