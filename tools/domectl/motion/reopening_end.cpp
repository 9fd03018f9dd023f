// SPDX-License-Identifier: Apache-2.0
#include "motion/reopening_end.hpp"

#include <algorithm>
#include <utility>

#include "errors.hpp"

namespace domectl::motion {

// Writes frames to a serial port and replaces the port when a write finds the line lost. A writer
// takes its own share of port_ under mutex_, writes without the lock, and on a loss drops port_
// and wakes the thread in reopen(), which calls the opener until it has a new one. Stop frames
// that failed wait in lost_stops_ for take_lost_stops(). thread_ is declared last, so everything
// it uses exists before it starts.
ReopeningEnd::ReopeningEnd(std::unique_ptr<SerialPort> first, Opener opener, Changed changed,
                           std::vector<Duration> back_off)
    : opener_(std::move(opener)),
      changed_(std::move(changed)),
      back_off_(std::move(back_off)),
      port_(std::move(first)),
      thread_([this] { reopen(); }) {}

ReopeningEnd::~ReopeningEnd() { close(); }

// Must not run on the reopening thread, for instance from changed_: it would join itself. A second
// call finds nothing to join.
void ReopeningEnd::close() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool ReopeningEnd::up() const {
    const std::lock_guard lock(mutex_);
    return port_ != nullptr;
}

void ReopeningEnd::write(std::span<const std::uint8_t> frame) {
    std::shared_ptr<SerialPort> port;
    {
        const std::lock_guard lock(mutex_);
        port = port_;
    }
    if (!port) {
        keep_if_stop(frame);
        throw LineLost("the line is down; it is being opened again");
    }
    try {
        port->write_and_drain(frame);
    } catch (const LineLost& lost) {
        keep_if_stop(frame);
        {
            const std::lock_guard lock(mutex_);
            // Another write may have met the same loss and a new port may already be in place, so
            // only the port that failed is dropped.
            if (port_ == port) {
                port_.reset();
            }
        }
        wake_.notify_all();
        bool told = false;
        {
            const std::lock_guard lock(mutex_);
            told = !ending_;
        }
        if (told) {
            changed_(false, lost.what());
        }
        throw;
    }
}

void ReopeningEnd::keep_if_stop(std::span<const std::uint8_t> frame) {
    if (is_stop_frame(frame)) {
        const std::lock_guard lock(mutex_);
        lost_stops_[frame[0]].set(*axis_of(frame), true);
    }
}

std::map<std::uint8_t, Axes> ReopeningEnd::take_lost_stops() {
    const std::lock_guard lock(mutex_);
    return std::exchange(lost_stops_, {});
}

void ReopeningEnd::reopen() {
    std::unique_lock lock(mutex_);
    std::size_t attempt = 0;
    while (!ending_) {
        if (port_) {
            attempt = 0;
            wake_.wait(lock);
            continue;
        }
        // back_off_ needs at least one entry; with five, attempt 7 uses index 4, the last.
        const Duration delay = back_off_[std::min(attempt, back_off_.size() - 1)];
        if (wake_.wait_for(lock, delay, [this] { return ending_; })) {
            return;
        }
        ++attempt;
        // Opening can take long, and up() and write() must not wait for the lock meanwhile.
        lock.unlock();
        std::unique_ptr<SerialPort> opened;
        try {
            opened = opener_();
        } catch (const std::exception&) {
            // Not there yet: the next attempt after a longer wait.
        }
        lock.lock();
        if (opened && !ending_) {
            port_ = std::move(opened);
            lock.unlock();
            changed_(true, {});
            lock.lock();
        }
    }
}

}  // namespace domectl::motion
