// SPDX-License-Identifier: Apache-2.0
#pragma once
// The bench's held demands and their one repeater thread: what is held goes
// to the drivers again on its rhythm, and what was not renewed in time is
// stopped and said. The holds are guarded by the bench's lock, which the
// thread takes and releases while it waits; it calls only down, into the
// drivers and the events.

#include <condition_variable>
#include <mutex>
#include <thread>

#include "motion/held_demands.hpp"
#include "web/bench_drivers.hpp"
#include "web/bench_events.hpp"

namespace domectl::web {

// The axes a direction key of the panel drives.
motion::Axes axes_of(motion::Drive drive);

class HoldRepeater {
  public:
    HoldRepeater(std::mutex& lock, motion::Duration byte_time, BenchEvents& events)
        : lock_(lock), holds_(byte_time, motion::RENEWAL_LIMIT), events_(events) {}
    HoldRepeater(const HoldRepeater&) = delete;
    HoldRepeater& operator=(const HoldRepeater&) = delete;
    ~HoldRepeater() { stop(); }

    // With the lock held.
    motion::HeldDemands& holds() { return holds_; }
    // With the lock held: nothing is held or repeated any more.
    void close() {
        ending_ = true;
        holds_.close();
    }
    // A hold started: the thread looks again when it is due.
    void changed() { changed_.notify_all(); }

    // The thread, which repeats into drivers until stop().
    void start(BenchDrivers& drivers);
    // Without the lock: ends the thread and waits for it.
    void stop();

  private:
    void run(BenchDrivers& drivers);

    std::mutex& lock_;
    motion::HeldDemands holds_;
    BenchEvents& events_;
    std::condition_variable changed_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace domectl::web
