// SPDX-License-Identifier: Apache-2.0
#pragma once
// The line's writer: one thread takes the frames from the scheduler and
// writes them, with no lock held, at the line's pace. It is the one place
// that knows whether the line is up: a write or a look at the line that
// finds it lost makes it down, and once the end has it open again every
// stop owed (what moved on the line, and what was asked to move) goes out
// before anything else. What it writes it tells the motion log, so a stop
// counts as made only once its write has returned.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>

#include "motion/frame_sink.hpp"
#include "motion/line_scheduler.hpp"
#include "motion/motion_log.hpp"

namespace domectl::motion {

// Where the bytes go: a serial port, or the dome model of a bench without
// one. write returns once the bytes have left, else throws LineLost when
// the line has gone, IoError when it failed otherwise.
class LineEnd {
  public:
    virtual ~LineEnd() = default;
    virtual void write(std::span<const std::uint8_t> frame) = 0;
    // Throws LineLost when the line is known to be gone; never waits long.
    virtual void check() {}
    // False while a lost line is being opened again.
    virtual bool up() const { return true; }
    // False once a lost line is no longer being opened again.
    virtual bool reopening() const { return false; }
    // Why the last opening since the loss failed; empty when none did.
    virtual std::string opening_failure() const { return {}; }
};

// up; reopening: lost, being opened again; down: lost for good.
enum class LineState { up, reopening, down };

// What the writer tells its owner about the line, on the writer's thread
// with no lock held: each once.
struct LineNews {
    enum class Kind {
        lost,            // reason: why
        opening_failed,  // reason: the opening's own words, once each
        back,            // stopped: the stops queued first, by dome
    };
    Kind kind;
    std::string reason;
    std::map<std::uint8_t, Axes> stopped;
};

// The top's ear for the line's news (serve's page, interactive's status
// line, run's messages).
class LineListener {
  public:
    virtual ~LineListener() = default;
    virtual void line_news(const LineNews& news) = 0;
};

inline constexpr std::chrono::milliseconds LINE_CHECK_INTERVAL(250);

class LineWriter {
  public:
    // report is called on the writer's thread for every failed write that
    // did not lose the line, with the reason: the frame is lost, and the
    // first such failure is kept for rethrow_failure.
    using Report = std::function<void(const std::string& reason, const Frame& frame)>;

    LineWriter(LineEnd& end, Duration byte_time, Report report = {},
               LineListener* listener = nullptr);
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;
    // Writes what waits (stops included, as the scheduler allows) while the
    // line is up, then ends.
    ~LineWriter();

    // What moved and what stops were delivered, as the writer saw it.
    MotionLog& log() { return log_; }
    const MotionLog& log() const { return log_; }

    // Any thread; never waits for the line. False for a dropped repeat.
    bool submit(Frame frame, Priority priority);

    // More than the backlog bound waits: refuse all but stops.
    bool busy() const;
    LineState state() const;
    Duration frame_time(std::size_t bytes) const {
        return byte_time_ * static_cast<std::int64_t>(bytes);
    }

    // Waits until everything submitted is written or has failed, or the
    // line is lost (what waits then is owed); for a script that waits on
    // the line's time.
    void drain();
    // Waits until everything submitted is written with the line up, or
    // until the deadline, or give_up says so (looked at every 50 ms). True
    // when it was written.
    bool drain_until(Clock::time_point deadline, const std::function<bool()>& give_up = {});
    // Waits at most timeout for the line to be no longer busy; for a script,
    // which may wait for the line as no request may.
    void wait_for_room(std::chrono::milliseconds timeout);
    // Drops every waiting frame but the stops: an early end sends the stops
    // at once, and nothing after them.
    void discard_waiting();
    // Writes nothing more, stops included, and never waits: the end of a
    // command that has named what it could not stop in time. What waited
    // stays owed in the log.
    void abandon();

    // The first write that failed without losing the line, rethrown once;
    // then none.
    void rethrow_failure();

  private:
    void run();
    // On the writer's thread, with the lock: the line back, every stop owed
    // queued ahead of what waits.
    LineNews queue_owed_stops();
    void tell(std::unique_lock<std::mutex>& lock, const LineNews& news);
    void lost(std::unique_lock<std::mutex>& lock, const std::string& reason);

    LineEnd& end_;
    const Duration byte_time_;
    Report report_;
    LineListener* listener_;
    MotionLog log_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable drained_;
    LineScheduler scheduler_;
    bool writing_ = false;
    bool closing_ = false;
    bool abandoned_ = false;
    bool down_ = false;
    bool given_up_ = false;
    std::string told_failure_;
    // Domes stopped when the line came back: their holder's repeats are
    // dropped until it asks anew, so nothing moves again unasked.
    std::set<std::uint8_t> stopped_on_return_;
    std::exception_ptr failure_;
    std::thread thread_;
};

// The driver's frames into the writer: a repeat as a repeat, a stop of an
// axis at rest in its turn, the rest as changes (the scheduler knows a stop
// by its code). Each is handed to the writer's log on its way.
class WriterSink final : public FrameSink {
  public:
    explicit WriterSink(LineWriter& writer) : writer_(writer) {}
    void frame(std::span<const std::uint8_t> bytes, Priority priority) override {
        writer_.submit(Frame(bytes.begin(), bytes.end()), priority);
    }

  private:
    LineWriter& writer_;
};

}  // namespace domectl::motion
