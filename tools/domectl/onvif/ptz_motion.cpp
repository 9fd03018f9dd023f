// SPDX-License-Identifier: Apache-2.0
#include "onvif/ptz_motion.hpp"

#include <algorithm>

namespace domectl::onvif {

using Clock = std::chrono::steady_clock;

PtzMotion::PtzMotion(Benches benches) : benches_(std::move(benches)), keeper_([this] { keep(); }) {}

PtzMotion::~PtzMotion() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
        held_.clear();
    }
    changed_.notify_all();
    keeper_.join();
}

web::Hand onvif_hand(const std::string& user) { return {"onvif", "the ONVIF user " + user}; }

// The lock is held across the bench's calls, which never wait for the
// line: requests on a dome go to the bench in the order they were taken.
void PtzMotion::set(const web::Hand& hand, DomeAddress address, const motion::Demand& demand,
                    Clock::time_point until) {
    if (ending_) {
        return;
    }
    if (demand.rest()) {
        held_.erase(address);
        bench(address).move(address, 0, 0, 0);
        steering_.record(address, hand, web::Part::demand, false, Clock::now());
        return;
    }
    bench(address).move(address, demand.pan, demand.tilt, demand.zoom);
    held_[address] = {hand, demand, until};
    steering_.record(address, hand, web::Part::demand, true, Clock::now());
    changed_.notify_all();
}

void PtzMotion::refuse_other(const web::Hand& hand, DomeAddress address) {
    if (const std::optional<std::string> refused =
            steering_.refusal(address, hand, true, Clock::now())) {
        throw Steered(*refused);
    }
}

void PtzMotion::move(const web::Hand& hand, DomeAddress address, motion::Demand demand,
                     bool pan_tilt, bool zoom, std::chrono::milliseconds timeout) {
    const std::lock_guard lock(mutex_);
    if (!demand.rest()) {
        refuse_other(hand, address);
    }
    if (const auto found = held_.find(address); found != held_.end()) {
        if (!pan_tilt) {
            demand.pan = found->second.demand.pan;
            demand.tilt = found->second.demand.tilt;
        }
        if (!zoom) {
            demand.zoom = found->second.demand.zoom;
        }
    }
    set(hand, address, demand, Clock::now() + timeout);
}

void PtzMotion::stop(DomeAddress address, bool pan_tilt, bool zoom) {
    const std::lock_guard lock(mutex_);
    const auto found = held_.find(address);
    if (found == held_.end()) {
        // Nothing held here: the stop goes to the driver all the same, which
        // sends a stop for whatever of the dome it set moving.
        set({}, address, {}, {});
        return;
    }
    // Whoever sends it, the stop ends the holder's move.
    const web::Hand holder = found->second.hand;
    motion::Demand demand = found->second.demand;
    if (pan_tilt) {
        demand.pan = 0;
        demand.tilt = 0;
    }
    if (zoom) {
        demand.zoom = 0;
    }
    if (demand == found->second.demand) {
        return;
    }
    set(holder, address, demand, found->second.until);
}

void PtzMotion::once(const web::Hand& hand, DomeAddress address,
                     const std::function<void()>& act) {
    const std::lock_guard lock(mutex_);
    refuse_other(hand, address);
    if (const auto found = held_.find(address); found != held_.end()) {
        set(found->second.hand, address, {}, {});
    }
    act();
    steering_.record(address, hand, web::Part::once, true, Clock::now());
}

MoveState PtzMotion::state(DomeAddress address) {
    const std::lock_guard lock(mutex_);
    const auto found = held_.find(address);
    if (found == held_.end()) {
        return {};
    }
    const motion::Demand& demand = found->second.demand;
    return {demand.pan != 0 || demand.tilt != 0, demand.zoom != 0};
}

void PtzMotion::keep() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
        if (held_.empty()) {
            changed_.wait(lock);
            continue;
        }
        // Renewals on their rhythm; a move's end on time.
        Clock::time_point next = Clock::now() + RENEWAL_INTERVAL;
        for (const auto& [address, held] : held_) {
            next = std::min(next, held.until);
        }
        changed_.wait_until(lock, next);
        const Clock::time_point now = Clock::now();
        for (auto each = held_.begin(); each != held_.end() && !ending_;) {
            const DomeAddress address = each->first;
            const Held held = each->second;
            ++each;
            try {
                if (bench(address).line_state() == "down") {
                    held_.erase(address);
                    steering_.record(address, held.hand, web::Part::demand, false, now);
                } else if (now >= held.until) {
                    set(held.hand, address, {}, {});
                } else {
                    // The same demand again: a renewal, nothing sent.
                    bench(address).move(address, held.demand.pan, held.demand.tilt,
                                        held.demand.zoom);
                    steering_.record(address, held.hand, web::Part::demand, true, now);
                }
            } catch (const std::exception&) {
                // A busy line refuses nothing of a renewal or a stop; a failed
                // line is the bench's to report. The bench's bound stops it.
                held_.erase(address);
                steering_.record(address, held.hand, web::Part::demand, false, now);
            }
        }
    }
}

}  // namespace domectl::onvif
