// SPDX-License-Identifier: Apache-2.0
#include "web/bench_events.hpp"

#include <optional>

#include "host/driver_session.hpp"
#include "frames/frame_describer.hpp"

namespace domectl::web {

using nlohmann::json;

namespace {

// Turns what happens on the bench into JSON events and hands them to the hub. Passing things
// (frames, notes, refusals, trace lines) go through publish(); what has a present value (a dome's
// state, its panel, the line) goes through publish_latest() under a key of its own, so that a
// reader who joins later still gets it.
json optional_number(const std::optional<int>& value) {
    return value ? json(*value) : json(nullptr);
}

}  // namespace

void BenchEvents::frame(std::span<const std::uint8_t> bytes) {
    // The listing line is the hex, two spaces, and the meaning.
    const std::string hex = hex_bytes(bytes);
    // bytes must not be empty, for the first byte is taken as the address. If hex is 20 characters
    // long, the meaning starts at 22; a listing line shorter than that would make substr throw.
    hub_.publish({{"type", "frame"},
                  {"address", bytes[0]},
                  {"hex", hex},
                  {"meaning", frame_line(bytes).substr(hex.size() + 2)}});
}

void BenchEvents::state(DomeAddress address, const DomeState& state) {
    // Stays null in the event for as long as the model has no last preset.
    json preset = nullptr;
    if (state.last_preset) {
        // A string of one character, because the JSON library would write a bare char as a number.
        preset = {{"table", std::string(1, state.last_preset->table)},
                  {"number", state.last_preset->number},
                  {"code", state.last_preset->code}};
    }
    // One key for each dome: for dome 5 it is "state 5", and a newer state replaces only that
    // dome's.
    hub_.publish_latest("state " + std::to_string(address),
                        {{"type", "state"},
                         {"address", address},
                         {"pan", movement_word(state.pan)},
                         {"pan_speed", optional_number(state.pan_speed)},
                         {"tilt", movement_word(state.tilt)},
                         {"tilt_speed", optional_number(state.tilt_speed)},
                         {"zoom", movement_word(state.zoom)},
                         {"focus", movement_word(state.focus)},
                         {"iris", movement_word(state.iris)},
                         {"preset", preset},
                         {"menu", state.menu_sequences},
                         {"frames", state.frames}});
}

void BenchEvents::note(DomeAddress address, const std::string& text) {
    hub_.publish({{"type", "note"}, {"address", address}, {"text", text}});
}

void BenchEvents::refusal(DomeAddress address, const std::string& request, std::int32_t result) {
    hub_.publish({{"type", "refusal"},
                  {"address", address},
                  {"request", request},
                  {"result", result},
                  {"meaning", refusal_meaning(result)}});
}

void BenchEvents::trace(const std::string& text) {
    hub_.publish({{"type", "trace"}, {"source", "driver"}, {"text", text}});
}

void BenchEvents::panel(DomeAddress address, const std::map<std::string, bool>& checked) {
    // The whole map goes out each time, since the latest event replaces the one before it and must
    // be complete by itself.
    hub_.publish_latest("panel " + std::to_string(address),
                        {{"type", "panel"}, {"address", address}, {"checked", checked}});
}

void BenchEvents::line_down(const std::string& reason, bool reopening) {
    hub_.publish_latest("line " + std::to_string(line_), {{"type", "line"},
                                                          {"line", line_},
                                                          {"state", "down"},
                                                          {"reopening", reopening},
                                                          {"reason", reason}});
}

void BenchEvents::line_up() {
    hub_.publish_latest("line " + std::to_string(line_),
                        {{"type", "line"}, {"line", line_}, {"state", "up"}, {"reopening", false}});
}

}  // namespace domectl::web
