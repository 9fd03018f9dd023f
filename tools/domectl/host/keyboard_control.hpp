// SPDX-License-Identifier: Apache-2.0
#pragma once
// The keys of `domectl interactive` and what a joystick host would ask of
// the driver for each. No terminal here: bytes in, requests out.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/key_bindings.hpp"
#include "host/script.hpp"

namespace domectl {

// back_tab is Shift-Tab (ESC [ Z); Tab itself is the character '\t'.
enum class KeyKind { character, up, down, left, right, back_tab };

struct Key {
    KeyKind kind = KeyKind::character;
    char character = 0;

    bool operator==(const Key&) const = default;
};

// Splits keyboard bytes into keys; the arrows come as escape sequences
// (ESC [ A, or ESC O A in application mode), possibly split across reads.
// Other sequences (function keys and the like) are swallowed whole.
class KeyReader {
  public:
    std::vector<Key> feed(std::span<const std::uint8_t> bytes);

  private:
    enum class State { plain, escape, sequence };
    State state_ = State::plain;
};

// Pan and tilt demands are magnitudes of 0 to 10000, the host's range.
inline constexpr std::int32_t SPEED_STEP = 1000;
inline constexpr std::int32_t SPEED_LOWEST = 1000;
inline constexpr std::int32_t SPEED_HIGHEST = 10000;
inline constexpr std::int32_t SPEED_AT_START = 5000;
// The driver gives a demand below 150 speed byte 0, which does not move the
// dome; 200 is speed byte 1, the slowest that does.
inline constexpr std::int32_t SPEED_SLOWEST_MOVING = 200;

struct Demand {
    std::int32_t pan = 0;
    std::int32_t tilt = 0;
    std::int32_t zoom = 0;

    bool operator==(const Demand&) const = default;
};

struct KeyOutcome {
    // For the driver, in order.
    std::vector<Request> requests;
    bool quit = false;
    bool help = false;
    // What the key did, when the requests do not say it: "speed 6000".
    std::string note;
    // Tab: 1, the next dome; Shift-Tab: -1, the one before. What the dome
    // left holds is the caller's to stop first.
    int switch_dome = 0;
    // Space: after the requests, the caller stops whatever still moves on
    // the dome (a panel key's pan, which no request here ends).
    bool stop = false;
};

class KeyboardControl {
  public:
    KeyOutcome handle(const Key& key);

    // While any axis is demanded, the demand to send again (a host repeats
    // it as long as the stick is held); none when all rest.
    std::optional<Request> repeat() const;

    // What stops everything this keyboard set moving: the demand back to
    // rest, focus and iris stopped. For space, and before leaving.
    std::vector<Request> stop_everything();

    // Anything set going by these keys that has not been stopped.
    bool moving() const { return demand_ != Demand{} || focus_moving_ || iris_moving_; }

    Demand demand() const { return demand_; }

    // "pan -5000 tilt 0 zoom 0 | speed 5000 | zoom mode off"
    std::string status() const;

    // What a key of the table, or a joystick button bound to the same
    // function, does: value and target as the table's keys carry them.
    KeyOutcome perform(Function function, std::int32_t value, std::string_view target = {});

    // A joystick button bound to function let go: what it holds ends (focus
    // and iris stop, zoom and a steered axis come to rest); nothing for the
    // functions that act on the press alone.
    KeyOutcome release(Function function, std::string_view target = {});

    // The stick's demand replaces the one the keys set; the move goes out
    // when it changed.
    KeyOutcome stick(const Demand& demand);

    // While the speed limit is on, the stick's full deflection is the
    // current speed; otherwise the top speed.
    std::int32_t stick_top() const { return limit_ ? speed_ : SPEED_HIGHEST; }

  private:
    KeyOutcome arrow(std::int32_t& axis, std::int32_t sign);
    Request move_request() const;

    Demand demand_;
    std::int32_t speed_ = SPEED_AT_START;
    bool zoom_mode_ = false;
    bool preset_prefix_ = false;
    bool focus_moving_ = false;
    bool iris_moving_ = false;
    bool limit_ = false;
};

}  // namespace domectl
