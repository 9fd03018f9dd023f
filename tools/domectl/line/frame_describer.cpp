/*
 * Turns frames, codes and stray bytes into the text shown to a user. A code is looked up among the
 * named drive codes and the two preset tables, and describe_frame builds on those lookups
 * according to the frame's kind. frame_line and stray_line put the raw bytes in hex before the
 * description. Nothing is kept between calls.
 */
#include "line/frame_describer.hpp"

#include <array>
#include <cstddef>

#include "protocol/command_codes.hpp"
#include "protocol/frame.hpp"

namespace domectl {
namespace sd = speed_dome;

namespace {

struct NamedCode {
    sd::Code code;
    std::string_view name;
};

// The size is written out: with fewer entries than 15, the rest would be zero codes with empty
// names, which code_name would then match.
constexpr std::array<NamedCode, 15> NAMED_CODES = {{
    {sd::PAN_WEST, "PAN_WEST"},
    {sd::PAN_EAST, "PAN_EAST"},
    {sd::PAN_STOP, "PAN_STOP"},
    {sd::TILT_NORTH, "TILT_NORTH"},
    {sd::TILT_SOUTH, "TILT_SOUTH"},
    {sd::TILT_STOP, "TILT_STOP"},
    {sd::FOCUS_PLUS, "FOCUS_PLUS"},
    {sd::FOCUS_MINUS, "FOCUS_MINUS"},
    {sd::FOCUS_STOP, "FOCUS_STOP"},
    {sd::ZOOM_PLUS, "ZOOM_PLUS"},
    {sd::ZOOM_MINUS, "ZOOM_MINUS"},
    {sd::ZOOM_STOP, "ZOOM_STOP"},
    {sd::IRIS_MINUS, "IRIS_MINUS"},
    {sd::IRIS_PLUS, "IRIS_PLUS"},
    {sd::IRIS_STOP, "IRIS_STOP"},
}};

// Presets are tried first because code_name gives only their table, without the number.
std::string code_meaning(std::uint8_t code) {
    if (auto preset = preset_of(code)) {
        return std::string("PRESET_TABLE_") + preset->table + " preset " +
               std::to_string(preset->number);
    }
    if (auto name = code_name(code)) {
        return std::string(*name);
    }
    return "unknown code 0x" + hex_byte(code);
}

}  // namespace

// Always two digits, high half first: 0xC0 splits into 12 and 0 and gives "C0".
std::string hex_byte(std::uint8_t byte) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    return {DIGITS[byte >> 4], DIGITS[byte & 0x0F]};
}

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    for (std::uint8_t byte : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += hex_byte(byte);
    }
    return text;
}

// The index is shared by both tables, so entry 0 of either is preset PRESET_FIRST. A code found
// twice goes to the lower number, and to table A within the same number.
std::optional<PresetCode> preset_of(std::uint8_t code) {
    for (std::size_t i = 0; i < sd::PRESET_COUNT; ++i) {
        const int number = sd::PRESET_FIRST + static_cast<int>(i);
        if (sd::PRESET_TABLE_A[i] == code) {
            return PresetCode{'A', number, code};
        }
        if (sd::PRESET_TABLE_B[i] == code) {
            return PresetCode{'B', number, code};
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> code_name(std::uint8_t code) {
    for (const NamedCode& named : NAMED_CODES) {
        if (named.code == code) {
            return named.name;
        }
    }
    if (auto preset = preset_of(code)) {
        return preset->table == 'A' ? "PRESET_TABLE_A" : "PRESET_TABLE_B";
    }
    return std::nullopt;
}

// A speed above SPEED_MAX is shown as it is, with the bound beside it.
std::string speed_text(int speed) {
    std::string text = "speed " + std::to_string(speed);
    if (speed > sd::SPEED_MAX) {
        text += " (above " + std::to_string(sd::SPEED_MAX) + ")";
    }
    return text;
}

std::string describe_frame(std::span<const std::uint8_t> frame) {
    std::string text;
    const sd::FrameKind kind = sd::frame_kind(frame);
    if (kind == sd::FrameKind::speed_frame) {
        text = "address " + std::to_string(frame[0]) + "  ";
        const std::uint8_t direction = frame[2];
        if (sd::is_speed_direction(direction)) {
            // The dereference needs a name for each direction that is_speed_direction accepts, so
            // a direction added there must be added to NAMED_CODES as well.
            text += std::string(*code_name(direction));
        } else {
            text += "unknown direction 0x" + hex_byte(direction);
        }
        text += ' ' + speed_text(frame[3]);
    } else if (kind == sd::FrameKind::short_frame) {
        text = "address " + std::to_string(frame[0]) + "  " + code_meaning(frame[1]);
    } else {
        return "not a frame (" + std::to_string(frame.size()) + " bytes)";
    }
    // A wrong checksum does not hide the meaning: the frame is described first, and the note gives
    // the byte that would have been right.
    const std::uint8_t expected = sd::checksum_of(frame);
    if (frame.back() != expected) {
        text += "  bad checksum, expected " + hex_byte(expected);
    }
    return text;
}

std::string frame_line(std::span<const std::uint8_t> frame) {
    return hex_bytes(frame) + "  " + describe_frame(frame);
}

// Two bytes 01 02 at offset 12 give "01 02  offset 12: 2 bytes in no frame".
std::string stray_line(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return hex_bytes(bytes) + "  offset " + std::to_string(offset) + ": " +
           std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte" : " bytes") + " in no frame";
}

}  // namespace domectl
