// SPDX-License-Identifier: Apache-2.0
#include "motion/line_writer.hpp"

#include <utility>

#include "errors.hpp"

namespace domectl::motion {

// Runs the scheduler on a thread of its own. Callers queue frames through submit(), which wakes
// run(); run() takes one frame at a time, writes it with the mutex released, and then wakes
// whoever waits in drain() or wait_for_room(). The thread starts in the last initializer because
// run() uses all the other members at once. The LineEnd is held by reference and must outlive the
// writer.
LineWriter::LineWriter(LineEnd& end, Duration byte_time, Report report)
    : end_(end),
      byte_time_(byte_time),
      report_(std::move(report)),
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

void LineWriter::drain() {
    std::unique_lock lock(mutex_);
    // The queues alone are not enough: next() removes a frame before it is written, and writing_
    // covers that gap.
    drained_.wait(lock, [this] { return scheduler_.empty() && !writing_; });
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

void LineWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (scheduler_.empty()) {
            drained_.notify_all();
            // Tested only once the queues are empty, so closing still writes what waits.
            if (closing_) {
                return;
            }
            changed_.wait(lock);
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
        // opening it again is the caller's.
        bool gone = false;
        try {
            end_.write(queued->frame);
        } catch (const LineLost& error) {
            failure = std::current_exception();
            reason = error.what();
            gone = true;
        } catch (const std::exception& error) {
            failure = std::current_exception();
            reason = error.what();
        }
        lock.lock();
        writing_ = false;
        // The waiters cannot look until the mutex is free, and by then a stop to be retried is
        // back in the queue and a final failure is in failure_. So drain() does not return between
        // two attempts, and rethrow_failure() after it finds the failure.
        drained_.notify_all();
        if (failure) {
            // Copied for the report, because failed() takes the queued frame by move.
            const Frame frame = queued->frame;
            const bool retrying = !gone && scheduler_.failed(std::move(*queued), Clock::now());
            if (!retrying && !failure_) {
                failure_ = failure;
            }
            if (report_) {
                // Released so that the report may call submit() or busy() without locking itself
                // out.
                lock.unlock();
                report_(reason, frame, retrying);
                lock.lock();
            }
        }
    }
}

}  // namespace domectl::motion
