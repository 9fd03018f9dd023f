// SPDX-License-Identifier: Apache-2.0
#pragma once
// ContinuousMove and Stop over the bench: ONVIF clients ask once and do not
// renew, so a move is held here for its Timeout (or the configuration's
// default), renewed on the bench every 200 ms as the page renews what it
// holds, and stopped when its time is up. The bench's own bound stays
// underneath: if this keeper ever stopped renewing, the dome would stop
// 500 ms later all the same.
//
// One hand at a time, as on the page: a dome holds one demand, the latest
// ContinuousMove from any client replaces it, and a Stop from any client
// stops what it names. A move does not outlive the line: once the line is
// down it is let go of (the bench stops the dome when the line is back).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

#include "host/addresses.hpp"
#include "motion/held_demands.hpp"
#include "web/bench.hpp"

namespace domectl::onvif {

inline constexpr std::chrono::milliseconds RENEWAL_INTERVAL(200);

// The bench each dome's line is on (several lines: several benches).
using Benches = std::map<DomeAddress, web::Bench*>;

// What a dome was last told, per axis.
struct MoveState {
    bool pan_tilt = false;
    bool zoom = false;
};

class PtzMotion {
  public:
    explicit PtzMotion(Benches benches);
    PtzMotion(const PtzMotion&) = delete;
    PtzMotion& operator=(const PtzMotion&) = delete;
    // Lets go of every move; the bench's end stops the domes.
    ~PtzMotion();

    // Throws web::LineBusy (nothing sent) as the bench does. An axis not
    // given (no PanTilt, no Zoom in the request) keeps what it was doing.
    void move(DomeAddress address, motion::Demand demand, bool pan_tilt, bool zoom,
              std::chrono::milliseconds timeout);
    // Stops pan and tilt, zoom, or both; what is not named keeps moving.
    void stop(DomeAddress address, bool pan_tilt, bool zoom);
    // Stops what is held on the dome, if anything is (before a preset).
    void let_go(DomeAddress address);
    MoveState state(DomeAddress address);

  private:
    struct Held {
        motion::Demand demand;
        std::chrono::steady_clock::time_point until;
    };
    void keep();
    void set(DomeAddress address, const motion::Demand& demand,
             std::chrono::steady_clock::time_point until);

    web::Bench& bench(DomeAddress address) const { return *benches_.at(address); }

    const Benches benches_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<DomeAddress, Held> held_;
    bool ending_ = false;
    std::thread keeper_;
};

}  // namespace domectl::onvif
