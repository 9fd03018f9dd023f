// SPDX-License-Identifier: Apache-2.0
#pragma once
// One hand on a dome at a time. A hand is one source of one client: the keys
// of a page, its on-screen stick, its gamepad 2, a script. The first that
// sets something going on a dome holds it until it lets go of all it set
// going, or stops renewing it (500 ms, as the bench's own holds); meanwhile
// another is refused, with no frame sent, until it takes over on purpose.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/addresses.hpp"

namespace domectl::web {

struct Hand {
    std::string client;  // a page's token; empty for a client that gives none
    std::string source;  // "keys and buttons", "gamepad 1", ...

    bool operator==(const Hand&) const = default;
};

// "X-Domectl-Hand: TOKEN SOURCE" as the page sends it; without the header,
// a script: one hand for every client that gives none.
Hand hand_of(const std::optional<std::string>& header);

// What a request does to what its hand has going on a dome.
enum class Part { demand, focus, iris, pan_key, tilt_key, once };

class Steering {
  public:
    using Clock = std::chrono::steady_clock;

    // The hand may act: none. Otherwise the refusal for it ("dome 3 is
    // steered by gamepad 1"). going: the request sets part going (or, for
    // once, acts); false: it ends it.
    std::optional<std::string> refusal(DomeAddress address, const Hand& hand, bool going,
                                       Clock::time_point now);
    // The request was acted on: the hand holds the dome while any part goes.
    void record(DomeAddress address, const Hand& hand, Part part, bool going,
                Clock::time_point now);
    // The hand holds the dome from now on, with nothing going yet: for 500
    // ms, in which the hand it took it from is refused, or as long as it
    // has something going.
    // Returns what the hand before had going there, to be stopped.
    std::vector<Part> take(DomeAddress address, const Hand& hand, Clock::time_point now);

    // Who holds the dome now, if anyone.
    std::optional<Hand> holder(DomeAddress address, Clock::time_point now);

  private:
    struct Claim {
        Hand hand;
        unsigned parts = 0;  // a bit per Part
        Clock::time_point renewed;
    };

    std::map<DomeAddress, Claim> claims_;
};

}  // namespace domectl::web
