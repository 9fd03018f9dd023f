// SPDX-License-Identifier: Apache-2.0
#pragma once
// The two frame layouts, their lengths and the checksum: values only. The
// driver builds frames with these, and a reader of the line takes them apart
// with the same definitions.
//
//   short frame: address code checksum
//   speed frame: address SPEED_PREFIX direction speed checksum

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/command_codes.hpp"

namespace speed_dome {

inline constexpr std::size_t SHORT_FRAME_LENGTH = 3;
inline constexpr std::size_t SPEED_FRAME_LENGTH = 5;

using ShortFrame = std::array<std::uint8_t, SHORT_FRAME_LENGTH>;
using SpeedFrame = std::array<std::uint8_t, SPEED_FRAME_LENGTH>;

// The byte that, as the frame's last, makes all of its bytes sum to zero
// modulo 256; the last byte itself is not counted.
constexpr std::uint8_t checksum_of(std::span<const std::uint8_t> frame) {
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        sum += frame[i];
    }
    return static_cast<std::uint8_t>(0x100U - (sum & 0xFFU));
}

// True when all the bytes sum to zero modulo 256, as a whole frame's do.
constexpr bool sums_to_zero(std::span<const std::uint8_t> bytes) {
    unsigned sum = 0;
    for (std::uint8_t byte : bytes) {
        sum += byte;
    }
    return (sum & 0xFFU) == 0;
}

// Writes the checksum into the frame's last byte.
template <std::size_t N>
constexpr void frame_checksum(std::array<std::uint8_t, N>& frame) {
    static_assert(N >= 2);
    frame[N - 1] = checksum_of(frame);
}

// The second byte tells the kinds apart: SPEED_PREFIX starts a speed frame
// and is the code of no short frame.
constexpr std::size_t frame_length(std::uint8_t second_byte) {
    return second_byte == SPEED_PREFIX ? SPEED_FRAME_LENGTH : SHORT_FRAME_LENGTH;
}

enum class FrameKind { none, short_frame, speed_frame };

// Which layout the bytes have, by their length and second byte; the checksum
// is not looked at.
constexpr FrameKind frame_kind(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2 || bytes.size() != frame_length(bytes[1])) {
        return FrameKind::none;
    }
    return bytes.size() == SPEED_FRAME_LENGTH ? FrameKind::speed_frame : FrameKind::short_frame;
}

// Only the low 8 bits of the configured address reach the line.
constexpr std::uint8_t address_byte(std::int32_t address) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(address) & 0xFFU);
}

// The sums are written out rather than looped over: every request builds its
// frames here, and an optimiser that keeps a loop of four costs a dozen
// instructions a frame.
constexpr ShortFrame make_short_frame(std::int32_t address, Code code) {
    const std::uint8_t a = address_byte(address);
    return {a, code, static_cast<std::uint8_t>(0x100U - ((a + code) & 0xFFU))};
}

constexpr SpeedFrame make_speed_frame(std::int32_t address, Code direction, std::uint8_t speed) {
    const std::uint8_t a = address_byte(address);
    const unsigned sum = a + SPEED_PREFIX + direction + speed;
    return {a, SPEED_PREFIX, direction, speed, static_cast<std::uint8_t>(0x100U - (sum & 0xFFU))};
}

namespace detail {
constexpr bool commands_take_short_frames() {
    for (Code code : COMMAND_TABLE) {
        if (frame_length(code) != SHORT_FRAME_LENGTH) {
            return false;
        }
    }
    return frame_length(SPEED_PREFIX) == SPEED_FRAME_LENGTH;
}
}  // namespace detail

static_assert(detail::commands_take_short_frames());
static_assert(make_short_frame(1, PAN_STOP) == ShortFrame{0x01, 0x83, 0x7C});
static_assert(make_speed_frame(1, PAN_WEST, 49) == SpeedFrame{0x01, 0xC0, 0x81, 0x31, 0x8D});
static_assert(make_short_frame(0x7F, PAN_WEST)[2] == 0x00, "a zero sum gets checksum 0x00");
static_assert(address_byte(256) == 0x00 && address_byte(-1) == 0xFF);

}  // namespace speed_dome
