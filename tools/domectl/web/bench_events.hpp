// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the bench tells the page, as events of the hub: one call per kind,
// so the words of each event are written here once. Any thread; nothing
// here calls back into the bench.

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "host/addresses.hpp"
#include "frames/dome_state.hpp"
#include "web/event_hub.hpp"

namespace domectl::web {

class BenchEvents {
  public:
    // line: the number of the bench's line (from 1), which its line events
    // name.
    BenchEvents(EventHub& hub, int line) : hub_(hub), line_(line) {}

    EventHub& hub() const { return hub_; }

    // A frame as it went onto the line, and the dome's state it left.
    void frame(std::span<const std::uint8_t> bytes);
    void state(DomeAddress address, const DomeState& state);
    void note(DomeAddress address, const std::string& text);
    void refusal(DomeAddress address, const std::string& request, std::int32_t result);
    void trace(const std::string& text);
    void panel(DomeAddress address, const std::map<std::string, bool>& checked);
    // Kept as the latest, one for each line: a page opened later learns it
    // too. reopening: the line is being opened again.
    void line_down(const std::string& reason, bool reopening);
    void line_up();

  private:
    EventHub& hub_;
    const int line_;
};

}  // namespace domectl::web
