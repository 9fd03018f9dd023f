// SPDX-License-Identifier: Apache-2.0
#include "frames/frame_describer.hpp"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstring>

#include "frames/text_piece.hpp"
#include "protocol/command_codes.hpp"
#include "protocol/frame.hpp"

namespace domectl {
namespace sd = speed_dome;

namespace {

std::string code_meaning(std::uint8_t code) {
    // Presets are asked for first because they have a name too, and would otherwise lose their
    // number. A code with a preset row is not a prefix, so code_name has a value here.
    if (auto preset = preset_of(code)) {
        return std::string(*code_name(code)) + " preset " + std::to_string(preset->number);
    }
    if (auto name = code_name(code)) {
        return std::string(*name);
    }
    // Prefix codes end here as well, since code_name gives no name for them.
    return "unknown code 0x" + hex_byte(code);
}

}  // namespace

std::string hex_byte(std::uint8_t byte) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    return {DIGITS[byte >> 4], DIGITS[byte & 0x0F]};
}

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    // Two digits and a space per byte, one character more than needed, so the text does not grow
    // again while it is filled.
    text.reserve(bytes.size() * 3);
    for (std::uint8_t byte : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += hex_byte(byte);
    }
    return text;
}

std::optional<PresetCode> preset_of(std::uint8_t code) {
    const sd::CodeRow* row = sd::find_code(code);
    if (row == nullptr || row->kind != sd::CodeKind::preset) {
        return std::nullopt;
    }
    return PresetCode{row->table, row->preset, code};
}

std::optional<std::string_view> code_name(std::uint8_t code) {
    const sd::CodeRow* row = sd::find_code(code);
    if (row == nullptr || row->kind == sd::CodeKind::prefix) {
        return std::nullopt;
    }
    return row->name;
}

std::string speed_text(int speed) {
    std::string text = "speed " + std::to_string(speed);
    // The maximum itself is not marked, only speeds beyond it.
    if (speed > sd::SPEED_MAX) {
        text += " (above " + std::to_string(sd::SPEED_MAX) + ")";
    }
    return text;
}

namespace {

// What a line says of each byte value, made once: a capture of millions of
// frames is then listed with copies alone.
struct Pieces {
    std::array<std::array<char, 4>, 256> hex{};  // "8D "
    std::array<Piece, 256> address;              // "address 1  "
    std::array<Piece, 256> code;                 // "PAN_STOP", "PRESET_TABLE_A preset 3"
    std::array<Piece, 256> direction;            // "PAN_WEST", "unknown direction 0x83"
    std::array<Piece, 256> speed;                // " speed 49", " speed 200 (above 99)"

    Pieces() {
        for (unsigned value = 0; value < 256; ++value) {
            const auto byte = static_cast<std::uint8_t>(value);
            const std::string hex_text = hex_byte(byte);
            // The fourth character is padding, so that put_hex can copy a fixed four bytes.
            hex[value] = {hex_text[0], hex_text[1], ' ', ' '};
            address[value] = Piece("address " + std::to_string(value) + "  ");
            code[value] = Piece(code_meaning(byte));
            // Dereferencing code_name relies on every speed direction having a named row in the
            // table of codes.
            direction[value] =
                Piece(sd::is_speed_direction(byte) ? std::string(*code_name(byte))
                                                   : "unknown direction 0x" + hex_text);
            speed[value] = Piece(" " + speed_text(static_cast<int>(value)));
        }
    }
};

const Pieces& pieces() {
    // Built once, on first use, and kept until the program ends.
    static const Pieces made;
    return made;
}

// Each step copies four characters but moves on three, so the next copy overwrites the padding.
// Two bytes touch 7 characters and leave 5 of text; in general out needs 3n + 1 characters of room
// for n bytes.
char* put_hex(char* out, std::span<const std::uint8_t> bytes) {
    const Pieces& p = pieces();
    for (const std::uint8_t byte : bytes) {
        std::memcpy(out, p.hex[byte].data(), 4);
        out += 3;
    }
    // No space after the last byte.
    return bytes.empty() ? out : out - 1;
}

char* put_description(char* out, std::span<const std::uint8_t> frame) {
    const Pieces& p = pieces();
    const sd::FrameKind kind = sd::frame_kind(frame);
    if (kind == sd::FrameKind::speed_frame) {
        out = put(out, p.address[frame[0]]);
        out = put(out, p.direction[frame[2]]);
        out = put(out, p.speed[frame[3]]);
    } else if (kind == sd::FrameKind::short_frame) {
        out = put(out, p.address[frame[0]]);
        out = put(out, p.code[frame[1]]);
    } else {
        out = put(out, "not a frame (");
        out = put_number(out, frame.size());
        // Returning here keeps bytes of no known kind away from the checksum test, which reads the
        // last byte.
        return put(out, " bytes)");
    }
    const std::uint8_t expected = sd::checksum_of(frame);
    // A wrong checksum adds a note after the description and replaces nothing, so the line still
    // tells what the frame would have said.
    if (frame.back() != expected) {
        out = put(out, "  bad checksum, expected ");
        // Only the two digits are taken, without the spaces stored behind them.
        out = put(out, std::string_view(p.hex[expected].data(), 2));
    }
    return out;
}

}  // namespace

char* put_frame_line(char* out, std::span<const std::uint8_t> frame) {
    out = put_hex(out, frame);
    out = put(out, "  ");
    return put_description(out, frame);
}

// One stray byte at offset 7 ends its line with "offset 7: 1 byte in no frame".
char* put_stray_line(char* out, std::span<const std::uint8_t> bytes, std::size_t offset) {
    out = put_hex(out, bytes);
    out = put(out, "  offset ");
    out = put_number(out, offset);
    out = put(out, ": ");
    out = put_number(out, bytes.size());
    return put(out, bytes.size() == 1 ? " byte in no frame" : " bytes in no frame");
}

std::string frame_line(std::span<const std::uint8_t> frame) {
    // The string starts at the full room for a frame of this size, is written in place and then
    // cut to the end that put_frame_line returned. The room therefore has to cover the longest
    // possible line.
    std::string text(frame_line_room(frame.size()), '\0');
    text.resize(static_cast<std::size_t>(put_frame_line(text.data(), frame) - text.data()));
    return text;
}

std::string stray_line(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // Here the room depends on the number of stray bytes, as each adds its hex digits to the line.
    std::string text(stray_line_room(bytes.size()), '\0');
    text.resize(static_cast<std::size_t>(put_stray_line(text.data(), bytes, offset) - text.data()));
    return text;
}

}  // namespace domectl
