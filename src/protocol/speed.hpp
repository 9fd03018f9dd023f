#pragma once
// Pan and tilt demands carry their speed in their magnitude; the dome takes a
// speed byte from 0 to 99, the index of the nearest entry of a speed table.

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/command_codes.hpp"

namespace speed_dome {

inline constexpr std::size_t SPEED_TABLE_SIZE = 100;
using SpeedTable = std::array<std::int32_t, SPEED_TABLE_SIZE>;

namespace detail {
constexpr SpeedTable make_speed_table() {
    SpeedTable table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<std::int32_t>(100 * (i + 1));
    }
    return table;
}
}  // namespace detail

// Entry i holds 100 * (i + 1): 100, 200, ..., 10000.
inline constexpr SpeedTable PAN_SPEED_TABLE = detail::make_speed_table();
inline constexpr SpeedTable TILT_SPEED_TABLE = detail::make_speed_table();

static_assert(PAN_SPEED_TABLE.front() == 100 && PAN_SPEED_TABLE.back() == 10000);
static_assert(SPEED_TABLE_SIZE - 1 == SPEED_MAX, "the speed byte is a table index");

// The index of the table entry nearest to the demand's magnitude; a tie goes
// to the higher index. Any 32-bit demand is valid, INT32_MIN included.
std::uint8_t speed_index(const SpeedTable& table, std::int32_t demand) noexcept;

}  // namespace speed_dome
