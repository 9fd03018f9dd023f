// SPDX-License-Identifier: Apache-2.0
#include "line/dome_state.hpp"

#include <array>
#include <cstddef>

#include "protocol/command_codes.hpp"
#include "protocol/frame.hpp"

namespace domectl {
namespace sd = speed_dome;

// The return after the switch answers for a value outside the enumerators, so the caller gets a
// word whatever the state holds.
std::string movement_word(Movement movement) {
    switch (movement) {
    case Movement::unknown:
        return "unknown";
    case Movement::stopped:
        return "stopped";
    case Movement::west:
        return "west";
    case Movement::east:
        return "east";
    case Movement::north:
        return "north";
    case Movement::south:
        return "south";
    case Movement::plus:
        return "plus";
    case Movement::minus:
        return "minus";
    }
    return "unknown";
}

namespace {

// One character for a movement, on the status line.
char movement_mark(Movement movement) {
    switch (movement) {
    case Movement::unknown:
        return '?';
    case Movement::stopped:
        return '0';
    case Movement::west:
        return 'W';
    case Movement::east:
        return 'E';
    case Movement::north:
        return 'N';
    case Movement::south:
        return 'S';
    case Movement::plus:
        return '+';
    case Movement::minus:
        return '-';
    }
    return '?';
}

// The speed is added only when one is held: "pan west speed 5" after a speed frame, "pan west"
// after a panel key.
std::string describe_axis(const char* name, Movement movement, const std::optional<int>& speed) {
    std::string text = std::string(name) + ' ' + movement_word(movement);
    if (speed) {
        text += ' ' + speed_text(*speed);
    }
    return text;
}

std::string describe_drive(const char* name, Movement movement) {
    return std::string(name) + ' ' + movement_word(movement);
}

// The text carries table, number and code, so a call of another preset reads as a change, while a
// repeat of the same preset gives the same text and is not reported.
std::string describe_preset(const DomeState& state) {
    if (!state.last_preset) {
        return "preset none";
    }
    const PresetCode& preset = *state.last_preset;
    return std::string("preset ") + preset.table + ' ' + std::to_string(preset.number) + " (" +
           hex_byte(preset.code) + ")";
}

// The count is part of the text, so each completed sequence differs from the one before and is
// reported even when repeated.
std::string describe_menu(const DomeState& state) {
    return "menu key sequence " + std::to_string(state.menu_sequences);
}

// Every field of the state described, in the order changes are reported.
std::array<std::string, 7> describe_all(const DomeState& state) {
    // DomeModel::apply compares two of these arrays index by index, so a new field needs an entry
    // here and a larger size in each place that spells out the 7.
    return {describe_pan(state),
            describe_tilt(state),
            describe_drive("zoom", state.zoom),
            describe_drive("focus", state.focus),
            describe_drive("iris", state.iris),
            describe_preset(state),
            describe_menu(state)};
}

// What a drive code's direction does to the axis it drives.
Movement movement_of(sd::Direction direction) {
    switch (direction) {
    case sd::Direction::stop:
        return Movement::stopped;
    case sd::Direction::west:
        return Movement::west;
    case sd::Direction::east:
        return Movement::east;
    case sd::Direction::north:
        return Movement::north;
    case sd::Direction::south:
        return Movement::south;
    case sd::Direction::plus:
        return Movement::plus;
    case sd::Direction::minus:
        return Movement::minus;
    case sd::Direction::none:
        // A code without a direction leaves the switch and gives unknown.
        break;
    }
    return Movement::unknown;
}

// Applies a short frame's code, as the table of codes says; false when the
// dome has no use for it.
bool apply_code(DomeState& state, std::uint8_t code) {
    // On false the state is untouched: the code either has no row or is a prefix, and neither
    // reaches an assignment.
    const sd::CodeRow* row = sd::find_code(code);
    if (row == nullptr) {
        return false;
    }
    const Movement movement = movement_of(row->direction);
    switch (row->kind) {
    case sd::CodeKind::pan:
        // A panel key moves the axis without a speed of its own.
        state.pan = movement;
        // Without this reset, the speed of an earlier speed frame would still be shown beside a
        // movement that came from a key.
        state.pan_speed.reset();
        return true;
    case sd::CodeKind::tilt:
        state.tilt = movement;
        state.tilt_speed.reset();
        return true;
    case sd::CodeKind::zoom:
        state.zoom = movement;
        return true;
    case sd::CodeKind::focus:
        state.focus = movement;
        return true;
    case sd::CodeKind::iris:
        state.iris = movement;
        return true;
    case sd::CodeKind::preset:
        state.last_preset = PresetCode{row->table, row->preset, code};
        return true;
    // A prefix has a row in the table but moves nothing as a short frame, so it is refused like a
    // code without a row.
    case sd::CodeKind::prefix:
        break;
    }
    return false;
}

}  // namespace

std::string describe_pan(const DomeState& state) {
    return describe_axis("pan", state.pan, state.pan_speed);
}

std::string describe_tilt(const DomeState& state) {
    return describe_axis("tilt", state.tilt, state.tilt_speed);
}

// Joins the known parts with single spaces and leaves out the rest. Pan west at speed 5, zoom
// stopped, preset A 3 and one menu sequence give "pW5 z0 A3 m1", as long as 5 is within SPEED_MAX.
std::string summarize(const DomeState& state) {
    std::string text;
    auto add = [&text](std::string part) { text += (text.empty() ? "" : " ") + part; };
    auto add_movement = [&](char name, Movement movement, const std::optional<int>& speed) {
        if (movement == Movement::unknown) {
            return;
        }
        // The braces build a string of two characters, such as "pW"; parentheses would take the
        // first character as a repeat count.
        std::string part{name, movement_mark(movement)};
        if (speed) {
            part += std::to_string(*speed);
            if (*speed > sd::SPEED_MAX) {
                part += "(>" + std::to_string(sd::SPEED_MAX) + ")";
            }
        }
        add(part);
    };
    add_movement('p', state.pan, state.pan_speed);
    add_movement('t', state.tilt, state.tilt_speed);
    add_movement('z', state.zoom, std::nullopt);
    add_movement('f', state.focus, std::nullopt);
    add_movement('i', state.iris, std::nullopt);
    if (state.last_preset) {
        add(state.last_preset->table + std::to_string(state.last_preset->number));
    }
    if (state.menu_sequences > 0) {
        add("m" + std::to_string(state.menu_sequences));
    }
    // Nothing known yet gives "?", even when frames have been counted.
    return text.empty() ? "?" : text;
}

// Returns one line for each described field whose text changed, or a single "ignored" line. An
// empty result means that the frame was understood but left the dome as it was already described.
std::vector<std::string> DomeModel::apply(std::span<const std::uint8_t> frame) {
    const sd::FrameKind kind = sd::frame_kind(frame);
    // The kind is settled before any byte is indexed, and bytes that are no frame add no dome to
    // the model.
    if (kind == sd::FrameKind::none) {
        return {"ignored: not a frame (" + std::to_string(frame.size()) + " bytes)"};
    }
    const std::uint8_t address = frame[0];
    const std::string prefix = "address " + std::to_string(address) + "  ";
    // The first frame for an address creates its dome, so a dome shows up in state() and
    // addresses() even if its frames were all ignored.
    Dome& dome = domes_[address];
    DomeState& state = dome.state;
    ++state.frames;
    // The descriptions must be taken before the frame is applied, because apply_speed and
    // apply_short change the state in place.
    const std::array<std::string, 7> before = describe_all(state);

    const std::optional<std::string> ignored = kind == sd::FrameKind::speed_frame
                                                   ? apply_speed(dome, frame[2], frame[3])
                                                   : apply_short(dome, frame[1]);
    // An ignored frame skips the comparison, but it has been counted in frames and has broken any
    // menu sequence under way.
    if (ignored) {
        return {prefix + "ignored: " + *ignored};
    }
    std::vector<std::string> lines;
    const std::array<std::string, 7> after = describe_all(state);
    // One frame can give more than one line: the code that completes the menu key also acts as a
    // movement of its own, and the menu line comes last.
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (after[i] != before[i]) {
            lines.push_back(prefix + after[i]);
        }
    }
    return lines;
}

// Returns the reason the frame was ignored, or nullopt once it is applied. The remembered codes
// are cleared before the direction is checked, so a speed frame with an unknown direction breaks a
// menu sequence too.
std::optional<std::string> DomeModel::apply_speed(Dome& dome, std::uint8_t direction, int speed) {
    // Any frame between the menu key's codes makes them separate movements.
    dome.previous[0] = dome.previous[1] = 0;
    DomeState& state = dome.state;
    if (!sd::is_speed_direction(direction)) {
        return "speed frame with unknown direction 0x" + hex_byte(direction);
    }
    // The dereference rests on the check above: each direction it lets through must have a row in
    // the table. A row that is not pan is taken as tilt.
    const sd::CodeRow& row = *sd::find_code(direction);
    if (row.kind == sd::CodeKind::pan) {
        state.pan = movement_of(row.direction);
        // The speed is kept as received, without clamping, so that the descriptions can mark one
        // above SPEED_MAX.
        state.pan_speed = speed;
    } else {
        state.tilt = movement_of(row.direction);
        state.tilt_speed = speed;
    }
    return std::nullopt;
}

// previous holds the last two codes, older first. From {0, 0}, iris minus gives {0, IRIS_MINUS}
// and focus plus gives {IRIS_MINUS, FOCUS_PLUS}; zoom minus then raises the count. Each of the
// three has already been applied as a movement by then.
std::optional<std::string> DomeModel::apply_short(Dome& dome, std::uint8_t code) {
    const bool understood = apply_code(dome.state, code);
    // The menu key is three codes in a row; a frame between them, or an
    // unknown code, makes them three separate movements.
    const std::uint8_t kept = understood ? code : 0;
    if (dome.previous[0] == sd::IRIS_MINUS && dome.previous[1] == sd::FOCUS_PLUS &&
        kept == sd::ZOOM_MINUS) {
        ++dome.state.menu_sequences;
        // Starting again from empty slots keeps the codes of a counted sequence out of the next
        // one.
        dome.previous[0] = dome.previous[1] = 0;
    } else {
        // The window slides by one code, so a repeated iris minus before focus plus and zoom minus
        // still ends in a counted sequence.
        dome.previous[0] = dome.previous[1];
        dome.previous[1] = kept;
    }
    // Reported only after the window has moved, so that the unknown code has already separated its
    // neighbours.
    if (!understood) {
        return "unknown code 0x" + hex_byte(code);
    }
    return std::nullopt;
}

// Null until a frame for this address has been applied. The pointer leads into the model itself,
// so what it shows changes with later frames.
const DomeState* DomeModel::state(std::uint8_t address) const {
    const auto found = domes_.find(address);
    return found == domes_.end() ? nullptr : &found->second.state;
}

std::vector<std::uint8_t> DomeModel::addresses() const {
    std::vector<std::uint8_t> addresses;
    addresses.reserve(domes_.size());
    for (const auto& [address, dome] : domes_) {
        addresses.push_back(address);
    }
    return addresses;
}

}  // namespace domectl
