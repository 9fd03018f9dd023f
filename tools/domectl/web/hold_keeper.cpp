// SPDX-License-Identifier: Apache-2.0
#include "web/hold_keeper.hpp"

#include <exception>

namespace domectl::web {

// Keeps the last non-zero demand of each dome going while its holder renews it. demand() passes
// new demands to the bench and records them; the thread in run() repeats them and ends those whose
// renewal is late. Both work on holds_ under mutex_, which stays locked during calls to the bench.
HoldKeeper::HoldKeeper(Bench& bench, EventHub& hub)
    : bench_(bench), hub_(hub), thread_([this] { run(); }) {}

HoldKeeper::~HoldKeeper() {
    stop();
    thread_.join();
}

void HoldKeeper::stop() {
    {
        // Clearing under the lock means no repeat can follow once this returns.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        holds_.clear();
    }
    changed_.notify_all();
}

bool HoldKeeper::demand(DomeAddress address, const MoveInput& move) {
    const std::lock_guard lock(mutex_);
    if (stopping_) {
        return false;
    }
    const Clock::time_point now = Clock::now();
    auto held = holds_.find(address);
    // A renewal of the same demand waits for its turn in the rhythm; a new
    // demand goes out at once.
    if (held == holds_.end() || !(held->second.move == move)) {
        // Called before anything is recorded: if it throws, the holds stay as they were. A zero
        // demand always gets here, as none is ever held.
        bench_.move(address, move.pan, move.tilt, move.zoom);
    }
    if (move == MoveInput{}) {
        holds_.erase(address);
        return false;
    }
    if (held == holds_.end() || !(held->second.move == move)) {
        holds_[address] = {move, now, now};
    } else {
        held->second.renewed = now;
    }
    changed_.notify_all();
    return true;
}

void HoldKeeper::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (holds_.empty()) {
            changed_.wait(lock);
            continue;
        }
        Clock::time_point next = holds_.begin()->second.sent + REPEAT_INTERVAL;
        for (const auto& [address, hold] : holds_) {
            // The earliest moment for any dome: one sent at 450 ms but last renewed at 0 is due at
            // 500, not 550.
            next = std::min({next, hold.sent + REPEAT_INTERVAL, hold.renewed + RENEWAL_LIMIT});
        }
        changed_.wait_until(lock, next);
        const Clock::time_point now = Clock::now();
        for (auto held = holds_.begin(); !stopping_ && held != holds_.end();) {
            const DomeAddress address = held->first;
            Hold& hold = held->second;
            try {
                if (now >= hold.renewed + RENEWAL_LIMIT) {
                    bench_.move(address, 0, 0, 0);
                    hub_.publish({{"type", "note"},
                                  {"address", address},
                                  {"text", "no renewal for 500 ms: move 0 0 0"}});
                    held = holds_.erase(held);
                    continue;
                }
                if (now >= hold.sent + REPEAT_INTERVAL) {
                    bench_.move(address, hold.move.pan, hold.move.tilt, hold.move.zoom);
                    // Counted from the planned time: a repeat due at 100 ms but sent at 103 is
                    // next due at 200. If it went out at 350, the count restarts from there.
                    hold.sent += REPEAT_INTERVAL;
                    // After a stall (a slow line), the rhythm again, not a burst.
                    if (hold.sent + REPEAT_INTERVAL < now) {
                        hold.sent = now;
                    }
                }
            } catch (const std::exception& error) {
                // The line failed: say so, and hold nothing more on it.
                hub_.publish({{"type", "note"}, {"address", address}, {"text", error.what()}});
                held = holds_.erase(held);
                continue;
            }
            ++held;
        }
    }
}

}  // namespace domectl::web
