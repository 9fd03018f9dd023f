// SPDX-License-Identifier: Apache-2.0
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

static_assert(SPEED_TABLE_SIZE - 1 == SPEED_MAX, "the speed byte is a table index");

// A table speed_index can read by arithmetic: positive entries that step
// evenly from the first, by an even step, so every midpoint between
// neighbours is a whole number.
constexpr bool evenly_spaced(const SpeedTable& table) {
    const std::int64_t first = table[0];
    const std::int64_t step = std::int64_t{table[1]} - table[0];
    if (first <= 0 || step <= 0 || step % 2 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i] != first + step * static_cast<std::int64_t>(i)) {
            return false;
        }
    }
    return true;
}

static_assert(evenly_spaced(PAN_SPEED_TABLE) && evenly_spaced(TILT_SPEED_TABLE));

// The index of the entry of `table` nearest to the demand's magnitude; a tie
// goes to the higher index. Any 32-bit demand is valid, INT32_MIN included.
// The table must be evenly_spaced. Inline, so that for a constant table the
// first entry and the step fold into the code.
constexpr std::uint8_t speed_index(const SpeedTable& table, std::int32_t demand) noexcept {
    // Negate in unsigned arithmetic, so INT32_MIN has its magnitude 2^31 like
    // any other demand.
    const auto raw = static_cast<std::uint32_t>(demand);
    const std::uint32_t m = demand < 0 ? 0U - raw : raw;
    // The nearest entry, a tie going to the higher index, is the number of
    // midpoints between neighbours that m reaches. The i-th midpoint of an
    // evenly spaced table is first + step * i - step / 2, so counting them is
    // one division, where a search of the table takes up to seven compares.
    const auto first = static_cast<std::uint32_t>(table[0]);
    const auto step = static_cast<std::uint32_t>(table[1] - table[0]);
    const std::uint32_t half_step = step / 2;
    if (m < first + half_step) {
        return 0;
    }
    const std::uint32_t reached = (m - first + half_step) / step;
    return static_cast<std::uint8_t>(reached < SPEED_TABLE_SIZE - 1 ? reached
                                                                    : SPEED_TABLE_SIZE - 1);
}

}  // namespace speed_dome
