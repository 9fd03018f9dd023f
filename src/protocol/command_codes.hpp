// SPDX-License-Identifier: Apache-2.0
#pragma once
// Every byte value the driver puts on the line, in one place.

#include <array>
#include <cstdint>

namespace speed_dome {

using Code = std::uint8_t;

inline constexpr Code PAN_WEST = 0x81;
inline constexpr Code PAN_EAST = 0x82;
inline constexpr Code PAN_STOP = 0x83;
inline constexpr Code TILT_NORTH = 0x84;
inline constexpr Code TILT_SOUTH = 0x85;
inline constexpr Code TILT_STOP = 0x86;
inline constexpr Code FOCUS_PLUS = 0x87;
inline constexpr Code FOCUS_MINUS = 0x88;
inline constexpr Code FOCUS_STOP = 0x89;
inline constexpr Code ZOOM_PLUS = 0x8A;
inline constexpr Code ZOOM_MINUS = 0x8B;
inline constexpr Code ZOOM_STOP = 0x8C;
inline constexpr Code IRIS_MINUS = 0x90;
inline constexpr Code IRIS_PLUS = 0x91;
inline constexpr Code IRIS_STOP = 0x92;

// Second byte of every speed frame; never a command of its own.
inline constexpr Code SPEED_PREFIX = 0xC0;

inline constexpr int PRESET_FIRST = 1;
inline constexpr int PRESET_LAST = 7;
inline constexpr std::size_t PRESET_COUNT = PRESET_LAST - PRESET_FIRST + 1;

// Both tables jump after preset 4: the dome skips 0xB8 to 0xBB and 0xAC to 0xB8.
inline constexpr std::array<Code, PRESET_COUNT> PRESET_TABLE_A = {0xB4, 0xB5, 0xB6, 0xB7,
                                                                  0xBC, 0xBD, 0xBE};
inline constexpr std::array<Code, PRESET_COUNT> PRESET_TABLE_B = {0xA8, 0xA9, 0xAA, 0xAB,
                                                                  0xB9, 0xBA, 0xBB};

// The codes that may stand in a frame's command position, speed frames'
// direction byte included.
inline constexpr std::array<Code, 29> COMMAND_TABLE = {
    PAN_WEST,          PAN_EAST,          PAN_STOP,          TILT_NORTH,        TILT_SOUTH,
    TILT_STOP,         FOCUS_PLUS,        FOCUS_MINUS,       FOCUS_STOP,        ZOOM_PLUS,
    ZOOM_MINUS,        ZOOM_STOP,         IRIS_MINUS,        IRIS_PLUS,         IRIS_STOP,
    PRESET_TABLE_A[0], PRESET_TABLE_A[1], PRESET_TABLE_A[2], PRESET_TABLE_A[3], PRESET_TABLE_A[4],
    PRESET_TABLE_A[5], PRESET_TABLE_A[6], PRESET_TABLE_B[0], PRESET_TABLE_B[1], PRESET_TABLE_B[2],
    PRESET_TABLE_B[3], PRESET_TABLE_B[4], PRESET_TABLE_B[5], PRESET_TABLE_B[6]};

// Direction codes a speed frame may carry.
inline constexpr std::array<Code, 4> SPEED_DIRECTIONS = {PAN_WEST, PAN_EAST, TILT_NORTH,
                                                         TILT_SOUTH};

inline constexpr std::uint8_t SPEED_MAX = 99;

constexpr bool is_command_code(Code code) {
    for (Code known : COMMAND_TABLE) {
        if (known == code) {
            return true;
        }
    }
    return false;
}

constexpr bool is_speed_direction(Code code) {
    for (Code known : SPEED_DIRECTIONS) {
        if (known == code) {
            return true;
        }
    }
    return false;
}

namespace detail {
constexpr bool codes_are_distinct() {
    for (std::size_t i = 0; i < COMMAND_TABLE.size(); ++i) {
        for (std::size_t j = i + 1; j < COMMAND_TABLE.size(); ++j) {
            if (COMMAND_TABLE[i] == COMMAND_TABLE[j]) {
                return false;
            }
        }
        if (COMMAND_TABLE[i] == SPEED_PREFIX) {
            return false;
        }
    }
    return true;
}

constexpr bool strictly_increasing(const std::array<Code, PRESET_COUNT>& table) {
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (table[i] <= table[i - 1]) {
            return false;
        }
    }
    return true;
}
}  // namespace detail

static_assert(detail::codes_are_distinct(), "a code must mean one thing on the line");
static_assert(detail::strictly_increasing(PRESET_TABLE_A) &&
              detail::strictly_increasing(PRESET_TABLE_B));
static_assert(PRESET_TABLE_A[3] == 0xB7 && PRESET_TABLE_A[4] == 0xBC, "table A jumps after 4");
static_assert(PRESET_TABLE_B[3] == 0xAB && PRESET_TABLE_B[4] == 0xB9, "table B jumps after 4");
static_assert(is_command_code(PAN_WEST) && !is_command_code(SPEED_PREFIX));

}  // namespace speed_dome
