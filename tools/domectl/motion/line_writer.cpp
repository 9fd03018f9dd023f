// SPDX-License-Identifier: Apache-2.0
#include "motion/line_writer.hpp"

#include <utility>

#include "errors.hpp"

namespace domectl::motion {

namespace {

// How often a lost line is asked whether it is back, and a waiting caller
// whether to give up.
constexpr std::chrono::milliseconds POLL(50);

}  // namespace

LineWriter::LineWriter(LineEnd& end, Duration byte_time, Report report, LineListener* listener)
    : end_(end),
      byte_time_(byte_time),
      report_(std::move(report)),
      listener_(listener),
      scheduler_(byte_time),
      thread_([this] { run(); }) {}

LineWriter::~LineWriter() {
    {
        // Set under the mutex, so run() cannot miss it between testing closing_ and going to
        // sleep.
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool LineWriter::submit(Frame frame, Priority priority) {
    bool taken = false;
    {
        const std::lock_guard lock(mutex_);
        // A repeat asks nothing new of its axes (and may be dropped).
        if (priority == Priority::repeat) {
            if (!frame.empty() && stopped_on_return_.contains(frame[0])) {
                return false;
            }
        } else {
            if (!frame.empty()) {
                stopped_on_return_.erase(frame[0]);
            }
            log_.handed(frame);
        }
        taken = scheduler_.submit(std::move(frame), priority);
    }
    if (taken) {
        changed_.notify_all();
    }
    return taken;
}

bool LineWriter::busy() const {
    const std::lock_guard lock(mutex_);
    return scheduler_.busy();
}

LineState LineWriter::state() const {
    const std::lock_guard lock(mutex_);
    return !down_ ? LineState::up : given_up_ ? LineState::down : LineState::reopening;
}

void LineWriter::drain() {
    std::unique_lock lock(mutex_);
    drained_.wait(lock,
                  [this] { return (scheduler_.empty() && !writing_) || down_ || abandoned_; });
}

bool LineWriter::drain_until(Clock::time_point deadline, const std::function<bool()>& give_up) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (scheduler_.empty() && !writing_ && !down_) {
            return true;
        }
        if ((down_ && given_up_) || abandoned_ || Clock::now() >= deadline) {
            return false;
        }
        lock.unlock();
        const bool giving_up = give_up && give_up();
        lock.lock();
        if (giving_up) {
            return false;
        }
        drained_.wait_until(lock, std::min(deadline, Clock::now() + POLL));
    }
}

void LineWriter::wait_for_room(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Running out of time looks the same as success to the caller; busy() tells the two apart.
    drained_.wait_for(lock, timeout, [this] { return !scheduler_.busy(); });
}

void LineWriter::discard_waiting() {
    const std::lock_guard lock(mutex_);
    scheduler_.discard_waiting();
}

void LineWriter::abandon() {
    {
        const std::lock_guard lock(mutex_);
        abandoned_ = true;
        closing_ = true;
    }
    changed_.notify_all();
}

void LineWriter::rethrow_failure() {
    std::exception_ptr failure;
    {
        const std::lock_guard lock(mutex_);
        // Taking the failure out makes room for the next one to be recorded.
        failure = std::exchange(failure_, nullptr);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void LineWriter::tell(std::unique_lock<std::mutex>& lock, const LineNews& news) {
    if (listener_ != nullptr) {
        lock.unlock();
        listener_->line_news(news);
        lock.lock();
    }
}

void LineWriter::lost(std::unique_lock<std::mutex>& lock, const std::string& reason) {
    if (down_) {
        return;
    }
    down_ = true;
    drained_.notify_all();
    tell(lock, {LineNews::Kind::lost, reason, {}});
}

LineNews LineWriter::queue_owed_stops() {
    // What waited met the line down and is stale now; the stops that
    // waited stay, and every axis that moved or was asked to gets its stop
    // (one already waiting is not queued twice). All of them go ahead of
    // anything asked from now on.
    scheduler_.discard_waiting();
    LineNews news{LineNews::Kind::back, {}, log_.unsettled()};
    for (const auto& [address, axes] : news.stopped) {
        stopped_on_return_.insert(address);
        for (std::size_t i = 0; i < AXIS_COUNT; ++i) {
            if (axes.has(static_cast<Axis>(i))) {
                const Frame frame = stop_frame(address, static_cast<Axis>(i));
                scheduler_.submit(frame, Priority::stop);
                log_.handed(frame);
            }
        }
    }
    return news;
}

void LineWriter::run() {
    std::unique_lock lock(mutex_);
    Clock::time_point next_check = Clock::now() + LINE_CHECK_INTERVAL;
    for (;;) {
        if (abandoned_) {
            drained_.notify_all();
            return;
        }
        if (down_) {
            // Nothing is written while the line is lost: what the requests
            // ask meanwhile is stale by the time it is back; stops stay owed.
            scheduler_.discard_waiting();
            drained_.notify_all();
            if (closing_ || given_up_) {
                if (closing_) {
                    return;
                }
                changed_.wait(lock);
                continue;
            }
            // A moment between looks: an end that says up at once and is
            // lost again at once does not spin.
            changed_.wait_for(lock, POLL);
            if (closing_) {
                continue;
            }
            lock.unlock();
            const bool up = end_.up();
            const bool reopening = end_.reopening();
            const std::string failure = end_.opening_failure();
            lock.lock();
            if (!failure.empty() && failure != told_failure_) {
                // Each reason once: a device server refusing every second
                // is one message, not one a second.
                told_failure_ = failure;
                tell(lock, {LineNews::Kind::opening_failed, failure, {}});
            }
            if (up) {
                down_ = false;
                told_failure_.clear();
                next_check = Clock::now() + LINE_CHECK_INTERVAL;
                const LineNews back = queue_owed_stops();
                tell(lock, back);
                continue;
            }
            if (!reopening) {
                given_up_ = true;
                drained_.notify_all();
            }
            continue;
        }
        if (scheduler_.empty()) {
            drained_.notify_all();
            if (closing_) {
                return;
            }
            if (Clock::now() >= next_check) {
                // Nothing to send: the line is looked at, so that a loss is
                // noticed before the next frame meets it.
                next_check = Clock::now() + LINE_CHECK_INTERVAL;
                lock.unlock();
                std::string reason;
                try {
                    end_.check();
                } catch (const LineLost& error) {
                    reason = error.what();
                }
                lock.lock();
                if (!reason.empty()) {
                    lost(lock, reason);
                }
                continue;
            }
            changed_.wait_until(lock, next_check);
            continue;
        }
        std::optional<Queued> queued = scheduler_.next(Clock::now());
        if (!queued) {
            // The frame before is still going out; a stop coming in now
            // goes next all the same.
            changed_.wait_until(lock, scheduler_.free_at());
            continue;
        }
        writing_ = true;
        lock.unlock();
        std::exception_ptr failure;
        std::string reason;
        // A line that has gone takes no stop however often it is tried;
        // it is opened again, and the stop is owed until then.
        bool gone = false;
        try {
            end_.write(queued->frame);
        } catch (const LineLost& error) {
            reason = error.what();
            gone = true;
        } catch (const std::exception& error) {
            failure = std::current_exception();
            reason = error.what();
        }
        lock.lock();
        writing_ = false;
        next_check = Clock::now() + LINE_CHECK_INTERVAL;
        drained_.notify_all();
        if (gone) {
            log_.written(queued->frame, false);
            lost(lock, reason);
        } else if (failure) {
            log_.written(queued->frame, false);
            if (!failure_) {
                failure_ = failure;
            }
            if (report_) {
                lock.unlock();
                report_(reason, queued->frame);
                lock.lock();
            }
        } else {
            log_.written(queued->frame, true);
        }
    }
}

}  // namespace domectl::motion
