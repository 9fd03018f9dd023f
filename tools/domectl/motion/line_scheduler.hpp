// SPDX-License-Identifier: Apache-2.0
#pragma once
// The order and the pace in which frames go onto the line. Nothing here
// waits or reads a clock: the caller says what time it is, so the rules are
// tested on a clock of the test's own.
//
// - Pace: a frame is handed over only once the one before is on the line by
//   the byte time (a pty, a socket and many USB adapters take bytes long
//   before they are sent), so the device never holds more than the frame
//   being sent and the one after it.
// - Stops first, then changes, then repeats. Stops go oldest first; the
//   changes and the repeats take turns by dome, each dome's oldest first, so
//   one busy dome cannot keep another off the line. A stop takes its dome's
//   waiting frames along ahead of it, in their order, up to the last one for
//   its axis or the last stop of any of its axes: it never overtakes what it
//   stops nor an earlier stop of its dome, and a dome's frames keep their
//   order; what the dome asked after that (a preset) it overtakes, as it
//   overtakes every other dome's.
// - Latest demand wins: a waiting pan or tilt speed frame of a dome is
//   replaced by a newer one for the same axis, or by its stop (unless a
//   command or preset of the dome waits after it: that order is kept);
//   commands and presets are never merged or dropped. A repeat is dropped
//   while a stop or a change waits, or while its dome has a frame waiting; a
//   change drops its dome's waiting repeats.
// - The pace chains from the previous frame's end, not from when the writer
//   woke up: a writer late by less than a byte time costs the line nothing,
//   and no frame is handed over before the one before is out.
// - A backlog over the bound makes the line busy: the caller refuses new
//   requests then, but never a stop.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "motion/frame_sink.hpp"
#include "motion/motion_log.hpp"
#include "platform/line_settings.hpp"

namespace domectl::motion {

using Clock = std::chrono::steady_clock;
using Duration = std::chrono::nanoseconds;

// The time one byte takes on the line: start bit, data bits, parity bit,
// stop bits, at the baud rate. Zero for no rate (no line to pace).
Duration byte_time(const LineSettings& settings);


struct Queued {
    Frame frame;
};

inline constexpr std::chrono::milliseconds BACKLOG_BOUND(1000);

class LineScheduler {
  public:
    explicit LineScheduler(Duration byte_time, Duration backlog_bound = BACKLOG_BOUND)
        : byte_time_(byte_time), backlog_bound_(backlog_bound) {}

    // Queues the frame; a stop frame given as a change goes in as a stop.
    // False when a repeat is dropped.
    bool submit(Frame frame, Priority priority);

    // The frame to write now, if the line is free at now; the line then
    // counts as busy until its last byte is out.
    std::optional<Queued> next(Clock::time_point now);

    // Drops what waits but the stops.
    void discard_waiting();

    // When next() can give a frame again (if one waits).
    Clock::time_point free_at() const { return free_at_; }
    bool empty() const { return stops_.empty() && changes_.empty() && repeats_.empty(); }
    // Line time of everything waiting.
    Duration backlog() const { return byte_time_ * static_cast<std::int64_t>(queued_bytes_); }
    bool busy() const { return backlog() > backlog_bound_; }
    Duration frame_time(std::size_t bytes) const {
        return byte_time_ * static_cast<std::int64_t>(bytes);
    }

  private:
    void take_along(std::uint8_t address, std::optional<Axis> axis);
    void drop_repeats(std::uint8_t address);
    // Drops the dome's waiting demand frames for the axis that no command
    // or preset of the dome follows.
    void drop_replaced(std::uint8_t address, Axis axis);
    bool waits_for(std::uint8_t address) const;
    // The next dome's oldest frame in the queue, after the last served.
    std::optional<Queued> take_turn(std::deque<Queued>& queue);

    Duration byte_time_;
    Duration backlog_bound_;
    std::deque<Queued> stops_;
    std::deque<Queued> changes_;
    std::deque<Queued> repeats_;
    std::size_t queued_bytes_ = 0;
    Clock::time_point free_at_{};
    // The dome whose change or repeat went last; the next in address order
    // has the next turn.
    std::optional<std::uint8_t> last_turn_;
};

}  // namespace domectl::motion
