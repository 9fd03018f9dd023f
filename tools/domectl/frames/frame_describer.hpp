// SPDX-License-Identifier: Apache-2.0
#pragma once
// Turns frames into the lines that domectl prints: the bytes in hex, then
// what they mean to a dome; and reads a hex digit back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace domectl {

// "8D": two-digit upper-case hex.
std::string hex_byte(std::uint8_t byte);

// "01 C0 81 31 8D": two-digit upper-case hex, single spaces.
std::string hex_bytes(std::span<const std::uint8_t> bytes);

// The value of a hex digit of either case; -1 for any other character. For
// bytes typed in hex, and for the %XX of a web address.
constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A preset code: its table, and its number there.
struct PresetCode {
    char table = 'A';  // 'A' or 'B'
    int number = 0;    // 1 to 7
    std::uint8_t code = 0;

    bool operator==(const PresetCode&) const = default;
};

// None for a code that is in neither preset table.
std::optional<PresetCode> preset_of(std::uint8_t code);

// The name of a code that a short frame may carry after the address
// ("PAN_STOP"); preset codes are named by their table ("PRESET_TABLE_A").
std::optional<std::string_view> code_name(std::uint8_t code);

// "speed 49"; a speed no dome runs at says so: "speed 200 (above 99)".
std::string speed_text(int speed);

// The frame's bytes, two spaces, what they mean to a dome:
// "01 C0 81 31 8D  address 1  PAN_WEST speed 49". Frames of any length are
// accepted; what does not make sense to a dome is said so rather than hidden.
std::string frame_line(std::span<const std::uint8_t> frame);

// Bytes that belong to no frame, with the stream offset of the first:
// "7E 7E  offset 12: 2 bytes in no frame".
std::string stray_line(std::span<const std::uint8_t> bytes, std::size_t offset);

// The same lines written into a buffer, for listings of millions of lines:
// each writes at out, which has the room that its *_room function says
// (32 bytes more than the line takes, at least), and returns the line's end.
// No line end is written.
inline constexpr std::size_t DESCRIPTION_ROOM = 128;
constexpr std::size_t frame_line_room(std::size_t frame_size) {
    return frame_size * 3 + DESCRIPTION_ROOM;
}
constexpr std::size_t stray_line_room(std::size_t count) { return count * 3 + 96; }
char* put_frame_line(char* out, std::span<const std::uint8_t> frame);
char* put_stray_line(char* out, std::span<const std::uint8_t> bytes, std::size_t offset);

}  // namespace domectl
