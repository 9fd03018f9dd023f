// SPDX-License-Identifier: Apache-2.0
#pragma once
// Held demands, as a joystick host keeps them: a held motion demand goes to
// the driver again on a rhythm, and a holder that must renew it (a web
// page) loses it when it does not renew in time. Focus and iris drives held
// on a page, and the panel's direction keys held there, are bound the same
// way, without repeats (the dome keeps driving until stopped). One
// repeater for every command; no clock is read here.
//
// - The rhythm is 100 ms; with many domes held it stretches so that the
//   repeats take at most half of the line.
// - A repeat that fell behind (a stalled thread) comes once, then the rhythm
//   again, not a burst.
// - A renewal counts from its arrival: the bound is never cut short.
// - After close() (the end, a stop of everything) nothing is held again.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "motion/demand.hpp"
#include "motion/line_scheduler.hpp"

namespace domectl::motion {

inline constexpr std::chrono::milliseconds REPEAT_INTERVAL(100);
inline constexpr std::chrono::milliseconds RENEWAL_LIMIT(500);

// The bytes one repeat of the demand puts on the line: a speed frame for
// each of pan and tilt, else a zoom frame.
std::size_t repeat_bytes(const Demand& demand);

// pan and tilt: a direction key of the panel held down (WEST/EAST, NORTH/SOUTH).
enum class Drive { focus, iris, pan, tilt };

enum class HoldOutcome {
    started,   // new or changed: the caller sends it now
    renewed,   // the same again: nothing to send
    released,  // rest: the caller sends it, nothing is held
    refused,   // closed: nothing is sent
};

struct DueRepeat {
    std::uint8_t address;
    Demand demand;
};

struct Expired {
    std::uint8_t address;
    // The motion demand, or the drive, that was not renewed.
    std::optional<Drive> drive;
};

struct DueWork {
    std::vector<Expired> expired;
    std::vector<DueRepeat> repeats;
};

class HeldDemands {
  public:
    // renewal_limit none: held until let go (the keyboard holds so).
    HeldDemands(Duration byte_time, std::optional<Duration> renewal_limit)
        : byte_time_(byte_time), renewal_limit_(renewal_limit) {}

    HoldOutcome hold(std::uint8_t address, const Demand& demand, Clock::time_point now);
    // sign 0 lets go of the drive.
    HoldOutcome hold_drive(std::uint8_t address, Drive drive, int sign, Clock::time_point now);

    // Forgets the dome's holds (it is being stopped).
    void let_go(std::uint8_t address);
    // Forgets every hold and takes no new one.
    void close();
    bool closed() const { return closed_; }

    // What is due at now: expired holds first (they are forgotten), then
    // the repeats (each rescheduled).
    DueWork due(Clock::time_point now);
    // When due() has work next; none when nothing is held.
    std::optional<Clock::time_point> next_due() const;

    Duration repeat_interval() const;
    std::optional<Demand> held(std::uint8_t address) const;
    // The held drive's sign; 0 when not held.
    int held_drive(std::uint8_t address, Drive drive) const;

  private:
    struct Hold {
        Demand demand;
        Clock::time_point renewed;
        Clock::time_point next_repeat;
    };
    struct DriveHold {
        int sign;
        Clock::time_point renewed;
    };

    Duration byte_time_;
    std::optional<Duration> renewal_limit_;
    std::map<std::uint8_t, Hold> holds_;
    std::map<std::pair<std::uint8_t, Drive>, DriveHold> drives_;
    std::size_t held_bytes_ = 0;
    bool closed_ = false;
};

}  // namespace domectl::motion
