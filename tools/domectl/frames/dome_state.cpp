// SPDX-License-Identifier: Apache-2.0
#include "frames/dome_state.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "frames/text_piece.hpp"
#include "protocol/command_codes.hpp"
#include "protocol/frame.hpp"

namespace domectl {
namespace sd = speed_dome;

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
    // Reached only by a value that is no enumerator. The switch has no default, so a compiler can
    // warn when a new Movement is not handled.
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
    // A row without a direction gives unknown. apply_code asks for the movement before it looks at
    // the row's kind, and its preset case does not use the answer.
    case sd::Direction::none:
        break;
    }
    return Movement::unknown;
}

// The bits of the fields a frame changed, in the order their lines go out.
enum Change : unsigned {
    // One bit per output line, not per field: pan and pan_speed share PAN_CHANGED, so a frame that
    // changes both still gives one pan line.
    PAN_CHANGED = 1,
    TILT_CHANGED = 2,
    ZOOM_CHANGED = 4,
    FOCUS_CHANGED = 8,
    IRIS_CHANGED = 16,
    PRESET_CHANGED = 32,
    MENU_CHANGED = 64,
};

// Sets a field, and gives the change's bit when it changed.
template <typename Field, typename Value>
unsigned set(Field& field, const Value& value, unsigned change) {
    // Comparing before assigning is what keeps a repeated frame from giving a line.
    if (field == value) {
        return 0;
    }
    field = value;
    return change;
}

// Applies a short frame's code, as the table of codes says, and gives the
// fields it changed; NOT_UNDERSTOOD when the dome has no use for it.
constexpr unsigned NOT_UNDERSTOOD = 1U << 31;
// The result is either the change bits, which go up to 64, or NOT_UNDERSTOOD alone, whose bit 31
// overlaps none of them. When it is NOT_UNDERSTOOD, the state has not been touched.
unsigned apply_code(DomeState& state, std::uint8_t code) {
    const sd::CodeRow* row = sd::find_code(code);
    if (row == nullptr) {
        return NOT_UNDERSTOOD;
    }
    const Movement movement = movement_of(row->direction);
    switch (row->kind) {
    case sd::CodeKind::pan:
        // A panel key moves the axis without a speed of its own.
        return set(state.pan, movement, PAN_CHANGED) |
               set(state.pan_speed, std::nullopt, PAN_CHANGED);
    case sd::CodeKind::tilt:
        return set(state.tilt, movement, TILT_CHANGED) |
               set(state.tilt_speed, std::nullopt, TILT_CHANGED);
    case sd::CodeKind::zoom:
        return set(state.zoom, movement, ZOOM_CHANGED);
    case sd::CodeKind::focus:
        return set(state.focus, movement, FOCUS_CHANGED);
    case sd::CodeKind::iris:
        return set(state.iris, movement, IRIS_CHANGED);
    case sd::CodeKind::preset:
        // An empty last_preset compares unequal to any preset, so the first one counts as a
        // change.
        return set(state.last_preset, PresetCode{row->table, row->preset, code}, PRESET_CHANGED);
    // A prefix has a row in the table but drives nothing here, so it ends like a code without a
    // row.
    case sd::CodeKind::prefix:
        break;
    }
    return NOT_UNDERSTOOD;
}

}  // namespace

// The change lines are written into a buffer from pieces made once: a
// listing of millions of frames then costs copies alone.
namespace {

// The prefix and speed tables have an entry for each byte value, so indexing them with a byte of a
// frame needs no range check.
struct LineTexts {
    std::array<Piece, 256> prefix;  // "address 1  "
    std::array<Piece, 256> speed;   // " speed 49", " speed 200 (above 99)"
    std::array<Piece, 8> movement;  // " west", " stopped"
    Piece pan{"pan"}, tilt{"tilt"}, zoom{"zoom"}, focus{"focus"}, iris{"iris"};

    LineTexts() {
        for (unsigned value = 0; value < 256; ++value) {
            prefix[value] = Piece("address " + std::to_string(value) + "  ");
            speed[value] = Piece(" " + speed_text(static_cast<int>(value)));
        }
        // The cast relies on Movement's enumerators being numbered 0 to 7. put_axis indexes with
        // the same numbers, so a ninth enumerator needs a larger array.
        for (unsigned m = 0; m < movement.size(); ++m) {
            movement[m] = Piece(" " + movement_word(static_cast<Movement>(m)));
        }
    }
};

const LineTexts& line_texts() {
    // Built on the first call, which C++ guarantees to happen once even with several threads. The
    // references handed out stay valid until the program ends.
    static const LineTexts made;
    return made;
}

// Like the other put functions here, it writes at out, adds no terminating zero and returns the
// new end. The caller must provide the room.
char* put_axis(char* out, const LineTexts& texts, const Piece& name, Movement movement,
               const std::optional<int>& speed) {
    out = put(out, name);
    out = put(out, texts.movement[static_cast<std::size_t>(movement)]);
    if (speed) {
        // A speed comes from one byte of a frame.
        out = put(out, texts.speed[static_cast<std::uint8_t>(*speed)]);
    }
    return out;
}

// The number is written as the single character '0' + number, so it has to be within 0 to 9. The
// code's high half comes first: 0xB6 gives B, then 6.
char* put_preset(char* out, const std::optional<PresetCode>& preset) {
    if (!preset) {
        return put(out, "preset none");
    }
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    out = put(out, "preset ");
    *out++ = preset->table;
    *out++ = ' ';
    *out++ = static_cast<char>('0' + preset->number);
    out = put(out, " (");
    *out++ = DIGITS[preset->code >> 4];
    *out++ = DIGITS[preset->code & 0x0F];
    *out++ = ')';
    return out;
}

// The string is built from the range between line and the returned end, since no zero marks it.
// What put_text writes has to fit in LINE_ROOM, 96 bytes.
std::string text_of(char* (*put_text)(char*, const DomeState&), const DomeState& state) {
    char line[DomeModel::LINE_ROOM];
    return {line, put_text(line, state)};
}

}  // namespace

std::string describe_pan(const DomeState& state) {
    // A lambda that captures nothing converts to the plain function pointer text_of takes, which
    // is why the state comes in as an argument.
    return text_of(
        [](char* out, const DomeState& s) {
            const LineTexts& texts = line_texts();
            return put_axis(out, texts, texts.pan, s.pan, s.pan_speed);
        },
        state);
}

std::string describe_tilt(const DomeState& state) {
    return text_of(
        [](char* out, const DomeState& s) {
            const LineTexts& texts = line_texts();
            return put_axis(out, texts, texts.tilt, s.tilt, s.tilt_speed);
        },
        state);
}

std::string summarize(const DomeState& state) {
    std::string text;
    // The space goes before each part but the first, so parts that are left out leave no double
    // spaces.
    auto add = [&text](std::string part) { text += (text.empty() ? "" : " ") + part; };
    auto add_movement = [&](char name, Movement movement, const std::optional<int>& speed) {
        if (movement == Movement::unknown) {
            return;
        }
        std::string part{name, movement_mark(movement)};
        if (speed) {
            part += std::to_string(*speed);
            // Only a speed beyond the maximum is marked: with a maximum of 99, pan west at 200
            // becomes "pW200(>99)".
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
        // The table is a char, so this + puts its letter in front of the digits, as in "B5".
        add(state.last_preset->table + std::to_string(state.last_preset->number));
    }
    if (state.menu_sequences > 0) {
        add("m" + std::to_string(state.menu_sequences));
    }
    return text.empty() ? "?" : text;
}

char* DomeModel::put_changes(std::span<const std::uint8_t> frame, char* out) {
    const sd::FrameKind kind = sd::frame_kind(frame);
    // This return comes before any byte is indexed and before seen_ or the frame count changes, so
    // bytes that are not a frame leave the model as it was.
    if (kind == sd::FrameKind::none) {
        out = put(out, "ignored: not a frame (");
        out = put_number(out, frame.size());
        out = put(out, " bytes)");
        *out++ = '\n';
        return out;
    }
    const std::uint8_t address = frame[0];
    const LineTexts& texts = line_texts();
    const Piece& prefix = texts.prefix[address];
    // Marked, and counted below, before the frame is applied: an address whose frames were all
    // ignored still shows up in addresses() and has a state.
    seen_[address] = true;
    Dome& dome = domes_[address];
    DomeState& state = dome.state;
    ++state.frames;

    // A speed frame has its direction and speed in bytes 2 and 3; a short frame has its code in
    // byte 1.
    const Applied applied = kind == sd::FrameKind::speed_frame
                                ? apply_speed(dome, frame[2], frame[3])
                                : apply_short(dome, frame[1]);
    const char* ignored = applied.ignored;
    const unsigned changes = applied.changes;
    // Each call moves out forward past the prefix, the text from put_text and the newline, so
    // calls in a row write consecutive lines.
    auto line = [&](auto&& put_text) {
        out = put(out, prefix);
        out = put_text(out);
        *out++ = '\n';
    };
    if (ignored != nullptr) {
        // The byte shown is the one that was refused: the direction of a speed frame or the code
        // of a short one.
        const std::uint8_t byte = kind == sd::FrameKind::speed_frame ? frame[2] : frame[1];
        line([&](char* at) {
            at = put(at, "ignored: ");
            at = put(at, ignored);
            at = put(at, " 0x");
            return put(at, hex_byte(byte));
        });
        return out;
    }
    // These tests are not exclusive. The code that completes a menu sequence can change its own
    // axis and also sets MENU_CHANGED, which gives two lines. Their order here is the order of the
    // output.
    if ((changes & PAN_CHANGED) != 0) {
        line([&](char* at) { return put_axis(at, texts, texts.pan, state.pan, state.pan_speed); });
    }
    if ((changes & TILT_CHANGED) != 0) {
        line([&](char* at) {
            return put_axis(at, texts, texts.tilt, state.tilt, state.tilt_speed);
        });
    }
    if ((changes & ZOOM_CHANGED) != 0) {
        line([&](char* at) { return put_axis(at, texts, texts.zoom, state.zoom, std::nullopt); });
    }
    if ((changes & FOCUS_CHANGED) != 0) {
        line([&](char* at) { return put_axis(at, texts, texts.focus, state.focus, std::nullopt); });
    }
    if ((changes & IRIS_CHANGED) != 0) {
        line([&](char* at) { return put_axis(at, texts, texts.iris, state.iris, std::nullopt); });
    }
    if ((changes & PRESET_CHANGED) != 0) {
        line([&](char* at) { return put_preset(at, state.last_preset); });
    }
    if ((changes & MENU_CHANGED) != 0) {
        line([&](char* at) {
            at = put(at, "menu key sequence ");
            return put_number(at, static_cast<std::size_t>(state.menu_sequences));
        });
    }
    return out;
}

// Runs put_changes into a buffer on the stack and splits the result, so both ways of applying a
// frame give the same lines and change the state alike.
std::vector<std::string> DomeModel::apply(std::span<const std::uint8_t> frame) {
    std::array<char, CHANGES_ROOM> text;
    const char* end = put_changes(frame, text.data());
    std::vector<std::string> lines;
    // Every line ends in '\n', so find stops before end and the step past it reaches end at most.
    // A frame without changes gives end equal to the start, and no lines.
    for (const char* at = text.data(); at != end;) {
        const char* line_end = std::find(at, end, '\n');
        lines.emplace_back(at, line_end);
        at = line_end + 1;
    }
    return lines;
}

DomeModel::Applied DomeModel::apply_speed(Dome& dome, std::uint8_t direction, int speed) {
    // Any frame between the menu key's codes makes them separate movements.
    dome.previous[0] = dome.previous[1] = 0;
    DomeState& state = dome.state;
    const sd::CodeRow* row = sd::find_code(direction);
    // A row alone is not enough, because a code can be in the table without being a speed
    // direction. The state is left alone here, though the menu run is already broken.
    if (row == nullptr || !sd::is_speed_direction(direction)) {
        return {0, "speed frame with unknown direction"};
    }
    const Movement movement = movement_of(row->direction);
    if (row->kind == sd::CodeKind::pan) {
        // Both calls run and share one bit: going from west at 49 to west at 60 changes the speed
        // alone and still gives one pan line.
        return {set(state.pan, movement, PAN_CHANGED) | set(state.pan_speed, speed, PAN_CHANGED)};
    }
    // Any accepted direction that is not pan is applied to tilt.
    return {set(state.tilt, movement, TILT_CHANGED) | set(state.tilt_speed, speed, TILT_CHANGED)};
}

DomeModel::Applied DomeModel::apply_short(Dome& dome, std::uint8_t code) {
    unsigned changes = apply_code(dome.state, code);
    const bool understood = (changes & NOT_UNDERSTOOD) == 0;
    // The menu key is three codes in a row; a frame between them, or an
    // unknown code, makes them three separate movements.
    const std::uint8_t kept = understood ? code : 0;
    // previous holds the older code first. After IRIS_MINUS it is {0, IRIS_MINUS}, after
    // FOCUS_PLUS {IRIS_MINUS, FOCUS_PLUS}, and ZOOM_MINUS then completes the run.
    if (dome.previous[0] == sd::IRIS_MINUS && dome.previous[1] == sd::FOCUS_PLUS &&
        kept == sd::ZOOM_MINUS) {
        ++dome.state.menu_sequences;
        changes |= MENU_CHANGED;
        // Starting empty means the next sequence needs three codes of its own.
        dome.previous[0] = dome.previous[1] = 0;
    } else {
        dome.previous[0] = dome.previous[1];
        dome.previous[1] = kept;
    }
    // Tested after previous is updated, so that an unknown code has already broken the run.
    // Returning 0 keeps NOT_UNDERSTOOD from reaching put_changes.
    if (!understood) {
        return {0, "unknown code"};
    }
    return {changes};
}

// The pointer leads into the model itself: later frames for the address change what it shows, and
// it is valid only as long as the model.
const DomeState* DomeModel::state(std::uint8_t address) const {
    return seen_[address] ? &domes_[address].state : nullptr;
}

std::vector<std::uint8_t> DomeModel::addresses() const {
    std::vector<std::uint8_t> addresses;
    // The counter is wider than a byte because a uint8_t would wrap from 255 to 0 and never reach
    // 256.
    for (unsigned address = 0; address < seen_.size(); ++address) {
        if (seen_[address]) {
            addresses.push_back(static_cast<std::uint8_t>(address));
        }
    }
    return addresses;
}

}  // namespace domectl
