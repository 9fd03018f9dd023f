// SPDX-License-Identifier: Apache-2.0
#pragma once
// Every byte value the driver puts on the line, in one table: the driver's
// requests, domectl's describer and its model of a dome all read it, so a
// new code is one row.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace speed_dome {

using Code = std::uint8_t;

// What a code drives.
enum class CodeKind : std::uint8_t { pan, tilt, zoom, focus, iris, preset, prefix };

// Which way it drives it; none for presets and the speed prefix.
enum class Direction : std::uint8_t { none, stop, west, east, north, south, plus, minus };

struct CodeRow {
    Code code;
    std::string_view name;
    CodeKind kind;
    Direction direction;
    char table;           // 'A' or 'B' for a preset, else 0
    std::uint8_t preset;  // 1 to 7 for a preset, else 0
};

namespace detail {
constexpr CodeRow drive(Code code, std::string_view name, CodeKind kind, Direction direction) {
    return {code, name, kind, direction, 0, 0};
}
constexpr CodeRow preset(Code code, std::string_view name, char table, std::uint8_t number) {
    return {code, name, CodeKind::preset, Direction::none, table, number};
}
}  // namespace detail

// Both preset tables jump after preset 4: the dome skips 0xB8 to 0xBB and
// 0xAC to 0xB8.
inline constexpr CodeRow CODE_TABLE[] = {
    detail::drive(0x81, "PAN_WEST", CodeKind::pan, Direction::west),
    detail::drive(0x82, "PAN_EAST", CodeKind::pan, Direction::east),
    detail::drive(0x83, "PAN_STOP", CodeKind::pan, Direction::stop),
    detail::drive(0x84, "TILT_NORTH", CodeKind::tilt, Direction::north),
    detail::drive(0x85, "TILT_SOUTH", CodeKind::tilt, Direction::south),
    detail::drive(0x86, "TILT_STOP", CodeKind::tilt, Direction::stop),
    detail::drive(0x87, "FOCUS_PLUS", CodeKind::focus, Direction::plus),
    detail::drive(0x88, "FOCUS_MINUS", CodeKind::focus, Direction::minus),
    detail::drive(0x89, "FOCUS_STOP", CodeKind::focus, Direction::stop),
    detail::drive(0x8A, "ZOOM_PLUS", CodeKind::zoom, Direction::plus),
    detail::drive(0x8B, "ZOOM_MINUS", CodeKind::zoom, Direction::minus),
    detail::drive(0x8C, "ZOOM_STOP", CodeKind::zoom, Direction::stop),
    detail::drive(0x90, "IRIS_MINUS", CodeKind::iris, Direction::minus),
    detail::drive(0x91, "IRIS_PLUS", CodeKind::iris, Direction::plus),
    detail::drive(0x92, "IRIS_STOP", CodeKind::iris, Direction::stop),
    detail::preset(0xB4, "PRESET_TABLE_A", 'A', 1),
    detail::preset(0xB5, "PRESET_TABLE_A", 'A', 2),
    detail::preset(0xB6, "PRESET_TABLE_A", 'A', 3),
    detail::preset(0xB7, "PRESET_TABLE_A", 'A', 4),
    detail::preset(0xBC, "PRESET_TABLE_A", 'A', 5),
    detail::preset(0xBD, "PRESET_TABLE_A", 'A', 6),
    detail::preset(0xBE, "PRESET_TABLE_A", 'A', 7),
    detail::preset(0xA8, "PRESET_TABLE_B", 'B', 1),
    detail::preset(0xA9, "PRESET_TABLE_B", 'B', 2),
    detail::preset(0xAA, "PRESET_TABLE_B", 'B', 3),
    detail::preset(0xAB, "PRESET_TABLE_B", 'B', 4),
    detail::preset(0xB9, "PRESET_TABLE_B", 'B', 5),
    detail::preset(0xBA, "PRESET_TABLE_B", 'B', 6),
    detail::preset(0xBB, "PRESET_TABLE_B", 'B', 7),
    // Second byte of every speed frame; never a command of its own.
    {0xC0, "SPEED_PREFIX", CodeKind::prefix, Direction::none, 0, 0},
};

inline constexpr std::size_t CODE_COUNT = std::size(CODE_TABLE);

namespace detail {
// The row of every byte value, by its index plus one; 0 for none.
constexpr std::array<std::uint8_t, 256> make_code_index() {
    std::array<std::uint8_t, 256> index{};
    for (std::size_t i = 0; i < CODE_COUNT; ++i) {
        index[CODE_TABLE[i].code] = static_cast<std::uint8_t>(i + 1);
    }
    return index;
}
inline constexpr std::array<std::uint8_t, 256> CODE_INDEX = make_code_index();

// The code of a named drive: a name that is not in the table does not compile.
consteval Code code_named(std::string_view name) {
    for (const CodeRow& row : CODE_TABLE) {
        if (row.name == name && row.kind != CodeKind::preset) {
            return row.code;
        }
    }
    throw "no code of that name";
}
}  // namespace detail

// Whether a byte value has a row. Constant expressions look rows up by index:
// g++ does not take a table entry's address compared with null as constant
// under -fsanitize=undefined.
constexpr bool has_code(std::uint8_t byte) { return detail::CODE_INDEX[byte] != 0; }

// The row of a byte value that has one.
constexpr const CodeRow& code_row(std::uint8_t byte) {
    return CODE_TABLE[detail::CODE_INDEX[byte] - 1];
}

// The row of a byte value; null when no code has it.
constexpr const CodeRow* find_code(std::uint8_t byte) {
    return has_code(byte) ? &code_row(byte) : nullptr;
}

inline constexpr Code PAN_WEST = detail::code_named("PAN_WEST");
inline constexpr Code PAN_EAST = detail::code_named("PAN_EAST");
inline constexpr Code PAN_STOP = detail::code_named("PAN_STOP");
inline constexpr Code TILT_NORTH = detail::code_named("TILT_NORTH");
inline constexpr Code TILT_SOUTH = detail::code_named("TILT_SOUTH");
inline constexpr Code TILT_STOP = detail::code_named("TILT_STOP");
inline constexpr Code FOCUS_PLUS = detail::code_named("FOCUS_PLUS");
inline constexpr Code FOCUS_MINUS = detail::code_named("FOCUS_MINUS");
inline constexpr Code FOCUS_STOP = detail::code_named("FOCUS_STOP");
inline constexpr Code ZOOM_PLUS = detail::code_named("ZOOM_PLUS");
inline constexpr Code ZOOM_MINUS = detail::code_named("ZOOM_MINUS");
inline constexpr Code ZOOM_STOP = detail::code_named("ZOOM_STOP");
inline constexpr Code IRIS_MINUS = detail::code_named("IRIS_MINUS");
inline constexpr Code IRIS_PLUS = detail::code_named("IRIS_PLUS");
inline constexpr Code IRIS_STOP = detail::code_named("IRIS_STOP");
inline constexpr Code SPEED_PREFIX = detail::code_named("SPEED_PREFIX");

inline constexpr int PRESET_FIRST = 1;
inline constexpr int PRESET_LAST = 7;
inline constexpr std::size_t PRESET_COUNT = PRESET_LAST - PRESET_FIRST + 1;
using PresetTable = std::array<Code, PRESET_COUNT>;

namespace detail {
constexpr PresetTable make_preset_table(char table) {
    PresetTable codes{};
    for (const CodeRow& row : CODE_TABLE) {
        if (row.kind == CodeKind::preset && row.table == table) {
            codes[static_cast<std::size_t>(row.preset - PRESET_FIRST)] = row.code;
        }
    }
    return codes;
}

constexpr std::size_t count_rows(bool (*wanted)(const CodeRow&)) {
    std::size_t count = 0;
    for (const CodeRow& row : CODE_TABLE) {
        count += wanted(row) ? 1 : 0;
    }
    return count;
}

template <std::size_t N>
constexpr std::array<Code, N> codes_of(bool (*wanted)(const CodeRow&)) {
    std::array<Code, N> codes{};
    std::size_t at = 0;
    for (const CodeRow& row : CODE_TABLE) {
        if (wanted(row)) {
            codes[at++] = row.code;
        }
    }
    return codes;
}

constexpr bool is_command_row(const CodeRow& row) { return row.kind != CodeKind::prefix; }
// A pan or tilt code that moves the axis: what a speed frame's direction byte holds.
constexpr bool is_direction_row(const CodeRow& row) {
    return (row.kind == CodeKind::pan || row.kind == CodeKind::tilt) &&
           row.direction != Direction::stop;
}
}  // namespace detail

// Preset N of each table is entry N - PRESET_FIRST.
inline constexpr PresetTable PRESET_TABLE_A = detail::make_preset_table('A');
inline constexpr PresetTable PRESET_TABLE_B = detail::make_preset_table('B');

// The codes that may stand in a frame's command position, speed frames'
// direction byte included, in the table's order.
inline constexpr auto COMMAND_TABLE =
    detail::codes_of<detail::count_rows(detail::is_command_row)>(detail::is_command_row);

// Direction codes a speed frame may carry.
inline constexpr auto SPEED_DIRECTIONS =
    detail::codes_of<detail::count_rows(detail::is_direction_row)>(detail::is_direction_row);

inline constexpr std::uint8_t SPEED_MAX = 99;

constexpr bool is_command_code(Code code) {
    return has_code(code) && detail::is_command_row(code_row(code));
}

constexpr bool is_speed_direction(Code code) {
    return has_code(code) && detail::is_direction_row(code_row(code));
}

namespace detail {
constexpr bool codes_are_distinct() {
    for (std::size_t i = 0; i < CODE_COUNT; ++i) {
        for (std::size_t j = i + 1; j < CODE_COUNT; ++j) {
            if (CODE_TABLE[i].code == CODE_TABLE[j].code) {
                return false;
            }
        }
    }
    return true;
}

// Every preset row names its table, numbers run 1 to 7 once each, and the
// codes rise with the number.
constexpr bool preset_rows_agree(char table, std::string_view name) {
    const PresetTable codes = make_preset_table(table);
    std::size_t rows = 0;
    for (const CodeRow& row : CODE_TABLE) {
        if (row.kind == CodeKind::preset && row.table == table) {
            ++rows;
            if (row.name != name || row.preset < PRESET_FIRST || row.preset > PRESET_LAST) {
                return false;
            }
        }
    }
    for (std::size_t i = 1; i < codes.size(); ++i) {
        if (codes[i] <= codes[i - 1]) {
            return false;
        }
    }
    return rows == PRESET_COUNT;
}

// Drives carry a direction and no preset; presets the reverse.
constexpr bool rows_are_whole() {
    for (const CodeRow& row : CODE_TABLE) {
        const bool drive = row.kind != CodeKind::preset && row.kind != CodeKind::prefix;
        if (drive != (row.direction != Direction::none)) {
            return false;
        }
        if ((row.kind == CodeKind::preset) != (row.table != 0 && row.preset != 0)) {
            return false;
        }
    }
    return true;
}
}  // namespace detail

static_assert(detail::codes_are_distinct(), "a code must mean one thing on the line");
static_assert(detail::rows_are_whole());
static_assert(detail::preset_rows_agree('A', "PRESET_TABLE_A") &&
              detail::preset_rows_agree('B', "PRESET_TABLE_B"));
static_assert(detail::count_rows([](const CodeRow& row) { return row.kind == CodeKind::prefix; }) ==
                  1,
              "one byte tells a speed frame from a short one");
// The device's values, as the line carries them.
static_assert(PAN_WEST == 0x81 && PAN_STOP == 0x83 && TILT_STOP == 0x86 && ZOOM_STOP == 0x8C &&
              IRIS_MINUS == 0x90 && IRIS_STOP == 0x92 && SPEED_PREFIX == 0xC0);
static_assert(PRESET_TABLE_A[3] == 0xB7 && PRESET_TABLE_A[4] == 0xBC, "table A jumps after 4");
static_assert(PRESET_TABLE_B[3] == 0xAB && PRESET_TABLE_B[4] == 0xB9, "table B jumps after 4");
static_assert(SPEED_DIRECTIONS == std::array<Code, 4>{0x81, 0x82, 0x84, 0x85});
static_assert(COMMAND_TABLE.size() == CODE_COUNT - 1);
static_assert(is_command_code(PAN_WEST) && !is_command_code(SPEED_PREFIX) &&
              !is_command_code(0x8D));

}  // namespace speed_dome
