#pragma once
// Turns frames into the lines that domectl prints: the bytes in hex, then
// what they mean to a dome.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace domectl {

// "01 C0 81 31 8D": two-digit upper-case hex, single spaces.
std::string hex_bytes(std::span<const std::uint8_t> bytes);

// The name of a code that may stand in a frame's command position
// ("PAN_STOP"); preset codes are named by their table ("PRESET_TABLE_A").
std::optional<std::string_view> code_name(std::uint8_t code);

// "address 1  PAN_WEST speed 49". Frames of any length are accepted; what
// does not make sense to a dome is said so rather than hidden.
std::string describe_frame(std::span<const std::uint8_t> frame);

// hex_bytes, two spaces, describe_frame.
std::string frame_line(std::span<const std::uint8_t> frame);

}  // namespace domectl
