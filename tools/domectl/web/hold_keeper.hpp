// SPDX-License-Identifier: Apache-2.0
#pragma once
// Held motion demands, as a joystick host keeps them: a held demand goes to
// the driver again every 100 ms; its holder renews it at least every 500
// ms, and one that is not renewed in time (a closed tab, a lost network) is
// ended with move 0 0 0 for that dome.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

#include "web/api_input.hpp"
#include "web/bench.hpp"
#include "web/event_hub.hpp"

namespace domectl::web {

inline constexpr std::chrono::milliseconds REPEAT_INTERVAL(100);
inline constexpr std::chrono::milliseconds RENEWAL_LIMIT(500);

class HoldKeeper {
  public:
    HoldKeeper(Bench& bench, EventHub& hub);
    HoldKeeper(const HoldKeeper&) = delete;
    HoldKeeper& operator=(const HoldKeeper&) = delete;
    // Stops repeating; the demands themselves are left to Bench::stop_all.
    ~HoldKeeper();

    // Hands the demand to the dome's driver at once. A non-zero demand is
    // held (the same one again renews it); zero ends the hold. Returns
    // whether it is held.
    bool demand(DomeAddress address, const MoveInput& move);

    // Ends every hold without sending anything more.
    void stop();

  private:
    using Clock = std::chrono::steady_clock;
    struct Hold {
        MoveInput move;
        Clock::time_point renewed;
        Clock::time_point sent;
    };

    void run();

    Bench& bench_;
    EventHub& hub_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<DomeAddress, Hold> holds_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace domectl::web
