// SPDX-License-Identifier: Apache-2.0
#include "motion/held_demands.hpp"

#include <algorithm>

#include "protocol/frame.hpp"
#include "protocol/speed.hpp"

namespace domectl::motion {

// Two tables hold the state: motion demands by dome address, and drives by address and kind, each
// stamped with times the caller passes in. hold and hold_drive enter, renew or end an entry,
// next_due gives the time at which due should be called, and due removes the unrenewed entries and
// hands back the repeats. held_bytes_ is the sum of repeat_bytes over holds_, so each insertion or
// erasure there must adjust it, or the repeat interval goes wrong.
std::size_t repeat_bytes(const Demand& demand) {
    // A repeat follows the same demand: the driver's rule of zoom and the
    // other axes, with this demand as the one before.
    if (!speed_dome::zoom_drives(demand.pan, demand.tilt, demand.pan, demand.tilt)) {
        return speed_dome::SPEED_FRAME_LENGTH *
               ((demand.pan != 0 ? 1U : 0U) + (demand.tilt != 0 ? 1U : 0U));
    }
    return demand.zoom != 0 ? speed_dome::SHORT_FRAME_LENGTH : 0;
}

// With a byte time of 2 ms, 40 held bytes give 2 * 2 * 40 = 160 ms, of which the repeats fill 80;
// 20 held bytes give 80 ms, so the 100 ms floor applies.
Duration HeldDemands::repeat_interval() const {
    // Half the line for the repeats: each interval carries every held
    // dome's repeat, in at most half of it.
    return std::max<Duration>(REPEAT_INTERVAL,
                              2 * byte_time_ * static_cast<std::int64_t>(held_bytes_));
}

HoldOutcome HeldDemands::hold(std::uint8_t address, const Demand& demand, Clock::time_point now) {
    if (closed_) {
        return HoldOutcome::refused;
    }
    const auto held = holds_.find(address);
    if (held != holds_.end()) {
        if (held->second.demand == demand) {
            // next_repeat stays as it was: renewals arriving faster than the interval would
            // otherwise put the repeat off forever.
            held->second.renewed = now;
            return HoldOutcome::renewed;
        }
        held_bytes_ -= repeat_bytes(held->second.demand);
        holds_.erase(held);
    }
    if (demand.rest()) {
        return HoldOutcome::released;
    }
    // Added before repeat_interval() is called, so that the first interval already counts this
    // demand.
    held_bytes_ += repeat_bytes(demand);
    holds_[address] = {demand, now, now + repeat_interval()};
    return HoldOutcome::started;
}

HoldOutcome HeldDemands::hold_drive(std::uint8_t address, Drive drive, int sign,
                                    Clock::time_point now) {
    if (closed_) {
        return HoldOutcome::refused;
    }
    const auto key = std::pair(address, drive);
    const auto held = drives_.find(key);
    // A zero sign is never stored, which lets held_drive return 0 for "not held".
    if (sign == 0) {
        if (held != drives_.end()) {
            drives_.erase(held);
        }
        return HoldOutcome::released;
    }
    if (held != drives_.end() && held->second.sign == sign) {
        held->second.renewed = now;
        return HoldOutcome::renewed;
    }
    drives_[key] = {sign, now};
    return HoldOutcome::started;
}

void HeldDemands::let_go(std::uint8_t address) {
    if (const auto held = holds_.find(address); held != holds_.end()) {
        held_bytes_ -= repeat_bytes(held->second.demand);
        holds_.erase(held);
    }
    for (const Drive drive : {Drive::focus, Drive::iris, Drive::pan, Drive::tilt}) {
        drives_.erase({address, drive});
    }
}

void HeldDemands::close() {
    closed_ = true;
    holds_.clear();
    drives_.clear();
    held_bytes_ = 0;
}

std::optional<Demand> HeldDemands::held(std::uint8_t address) const {
    const auto held = holds_.find(address);
    return held == holds_.end() ? std::nullopt : std::optional(held->second.demand);
}

int HeldDemands::held_drive(std::uint8_t address, Drive drive) const {
    const auto held = drives_.find({address, drive});
    return held == drives_.end() ? 0 : held->second.sign;
}

DueWork HeldDemands::due(Clock::time_point now) {
    DueWork work;
    if (renewal_limit_) {
        for (auto held = holds_.begin(); held != holds_.end();) {
            // The limit itself counts as expired, matching next_due: a hold renewed at 0 ms with a
            // 500 ms limit is dropped by a call at exactly 500 ms.
            if (now >= held->second.renewed + *renewal_limit_) {
                work.expired.push_back({held->first, std::nullopt});
                held_bytes_ -= repeat_bytes(held->second.demand);
                held = holds_.erase(held);
            } else {
                ++held;
            }
        }
        for (auto held = drives_.begin(); held != drives_.end();) {
            if (now >= held->second.renewed + *renewal_limit_) {
                work.expired.push_back({held->first.first, held->first.second});
                held = drives_.erase(held);
            } else {
                ++held;
            }
        }
    }
    // Taken after the expiries, so the domes just dropped no longer stretch the rhythm.
    const Duration interval = repeat_interval();
    for (auto& [address, hold] : holds_) {
        if (now >= hold.next_repeat) {
            work.repeats.push_back({address, hold.demand});
            // Stepping from the due time keeps lateness from adding up: with a 100 ms interval, a
            // repeat due at 100 and served at 130 is next due at 200. Served at 350, 200 is
            // already past, so the next is 450.
            hold.next_repeat += interval;
            if (hold.next_repeat <= now) {
                hold.next_repeat = now + interval;
            }
        }
    }
    return work;
}

std::optional<Clock::time_point> HeldDemands::next_due() const {
    std::optional<Clock::time_point> next;
    auto earliest = [&next](Clock::time_point at) { next = next ? std::min(*next, at) : at; };
    for (const auto& [address, hold] : holds_) {
        earliest(hold.next_repeat);
        if (renewal_limit_) {
            earliest(hold.renewed + *renewal_limit_);
        }
    }
    // Drives have no repeats, so without a renewal limit they never give a due time.
    if (renewal_limit_) {
        for (const auto& [key, hold] : drives_) {
            earliest(hold.renewed + *renewal_limit_);
        }
    }
    return next;
}

}  // namespace domectl::motion
