// SPDX-License-Identifier: Apache-2.0
#include "motion/reopening_end.hpp"

#include <algorithm>
#include <utility>

#include "errors.hpp"

namespace domectl::motion {

ReopeningEnd::ReopeningEnd(std::unique_ptr<SerialPort> first, Opener opener,
                           std::vector<Duration> back_off)
    : shared_(std::make_shared<Shared>()) {
    shared_->opener = std::move(opener);
    shared_->back_off = std::move(back_off);
    shared_->port = std::move(first);
    thread_ = std::thread([shared = shared_] { reopen(shared); });
}

ReopeningEnd::~ReopeningEnd() { close(); }

void ReopeningEnd::close() {
    bool opening = false;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->ending = true;
        opening = shared_->opening;
    }
    shared_->cancel.cancel();
    shared_->wake.notify_all();
    if (!thread_.joinable()) {
        return;
    }
    // An opening called off gives up within a few milliseconds, but resolving
    // a server's name cannot be cut short: the end does not wait for it.
    if (opening) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

bool ReopeningEnd::up() const { return port() != nullptr; }

bool ReopeningEnd::reopening() const {
    const std::lock_guard lock(shared_->mutex);
    return !shared_->ending;
}

std::string ReopeningEnd::opening_failure() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->failure;
}

std::shared_ptr<SerialPort> ReopeningEnd::port() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->port;
}

void ReopeningEnd::lost(const std::shared_ptr<SerialPort>& port) {
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->port == port) {
            shared_->port.reset();
        }
    }
    shared_->wake.notify_all();
}

void ReopeningEnd::write(std::span<const std::uint8_t> frame) {
    const std::shared_ptr<SerialPort> line = port();
    if (!line) {
        throw LineLost("the line is down; it is being opened again");
    }
    try {
        line->write_and_drain(frame);
    } catch (const LineLost&) {
        lost(line);
        throw;
    } catch (const IoError& error) {
        // A port that fails a write is no use as it is (a hung-up pty, an
        // adapter pulled out); opening it again is the way back.
        lost(line);
        throw LineLost(error.what());
    }
}

void ReopeningEnd::check() {
    const std::shared_ptr<SerialPort> line = port();
    if (!line) {
        throw LineLost("the line is down; it is being opened again");
    }
    try {
        line->check();
    } catch (const LineLost&) {
        lost(line);
        throw;
    }
}

void ReopeningEnd::reopen(const std::shared_ptr<Shared>& shared) {
    std::unique_lock lock(shared->mutex);
    std::size_t attempt = 0;
    while (!shared->ending) {
        if (shared->port) {
            attempt = 0;
            shared->wake.wait(lock);
            continue;
        }
        const Duration delay = shared->back_off[std::min(attempt, shared->back_off.size() - 1)];
        if (shared->wake.wait_for(lock, delay, [&shared] { return shared->ending; })) {
            return;
        }
        ++attempt;
        shared->opening = true;
        lock.unlock();
        std::unique_ptr<SerialPort> opened;
        std::string failure;
        try {
            opened = shared->opener(shared->cancel);
        } catch (const OpeningCancelled&) {
            // Called off (the end, Ctrl-C): nothing the line did, nothing to tell.
        } catch (const std::exception& error) {
            // Not there yet: the next attempt after a longer wait.
            failure = error.what();
        }
        lock.lock();
        shared->opening = false;
        if (opened && !shared->ending) {
            shared->port = std::move(opened);
            shared->failure.clear();
        } else if (!failure.empty()) {
            shared->failure = failure;
        }
    }
}

}  // namespace domectl::motion
