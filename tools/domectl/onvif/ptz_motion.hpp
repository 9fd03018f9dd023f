// SPDX-License-Identifier: Apache-2.0
#pragma once
// ContinuousMove and Stop over the bench: ONVIF clients ask once and do not
// renew, so a move is held here for its Timeout (or the configuration's
// default), renewed on the bench every 200 ms as the page renews what it
// holds, and stopped when its time is up. The bench's own bound stays
// underneath: if this keeper ever stopped renewing, the dome would stop
// 500 ms later all the same.
//
// One hand at a time, as on the page (web/steering.hpp): each ONVIF user is
// a hand. The user whose move a dome holds steers it until the move ends;
// meanwhile another user's ContinuousMove or GotoPreset is refused, with
// nothing sent, while the same user's latest move replaces its last. A Stop
// is never refused, whoever sends it. A move does not outlive the line: once
// the line is down it is let go of (the bench stops the dome when the line
// is back).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <stdexcept>
#include <string>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

#include "host/addresses.hpp"
#include "motion/held_demands.hpp"
#include "web/bench.hpp"
#include "web/steering.hpp"

namespace domectl::onvif {

inline constexpr std::chrono::milliseconds RENEWAL_INTERVAL(200);

// The bench each dome's line is on (several lines: several benches).
using Benches = std::map<DomeAddress, web::Bench*>;

// Another user steers the dome: the request is refused, nothing sent.
class Steered : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The hand of an ONVIF user.
web::Hand onvif_hand(const std::string& user);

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

    // Throws web::LineBusy (nothing sent) as the bench does, Steered when
    // another hand holds the dome. An axis not given (no PanTilt, no Zoom in
    // the request) keeps what it was doing.
    void move(const web::Hand& hand, DomeAddress address, motion::Demand demand, bool pan_tilt,
              bool zoom, std::chrono::milliseconds timeout);
    // Stops pan and tilt, zoom, or both; what is not named keeps moving.
    void stop(DomeAddress address, bool pan_tilt, bool zoom);
    // Before a preset: throws Steered when another hand holds the dome, else
    // stops what is held on it, if anything is; then act() (the preset's
    // request) with the lock held, so no other hand comes in between.
    void once(const web::Hand& hand, DomeAddress address, const std::function<void()>& act);
    MoveState state(DomeAddress address);

  private:
    struct Held {
        web::Hand hand;
        motion::Demand demand;
        std::chrono::steady_clock::time_point until;
    };
    void keep();
    void set(const web::Hand& hand, DomeAddress address, const motion::Demand& demand,
             std::chrono::steady_clock::time_point until);
    void refuse_other(const web::Hand& hand, DomeAddress address);

    web::Bench& bench(DomeAddress address) const { return *benches_.at(address); }

    const Benches benches_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<DomeAddress, Held> held_;
    web::Steering steering_;
    bool ending_ = false;
    std::thread keeper_;
};

}  // namespace domectl::onvif
