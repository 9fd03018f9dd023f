// SPDX-License-Identifier: Apache-2.0
#pragma once
// Pan and tilt demands carry their speed in their magnitude; the dome takes a
// speed byte from 0 to 99, the index of the nearest entry of the speed table.

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/command_codes.hpp"

namespace speed_dome {

inline constexpr std::size_t SPEED_TABLE_SIZE = 100;
using SpeedTable = std::array<std::int32_t, SPEED_TABLE_SIZE>;

// Entry i holds 100 * (i + 1): 100, 200, ..., 10000. Pan and tilt both use it.
inline constexpr SpeedTable SPEED_TABLE = [] {
    SpeedTable table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<std::int32_t>(100 * (i + 1));
    }
    return table;
}();

static_assert(SPEED_TABLE_SIZE - 1 == SPEED_MAX, "the speed byte is a table index");

namespace detail {
constexpr bool strictly_increasing(const SpeedTable& table) {
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (table[i] <= table[i - 1]) {
            return false;
        }
    }
    return table[0] >= 0;
}
static_assert(strictly_increasing(SPEED_TABLE), "the search needs a rising table");

// Where the search turns: the sum of neighbours i - 1 and i (twice their
// midpoint, a whole number) at i, for i from 1 to 99, made from the table
// at compile time; past the end a sum no magnitude reaches, so the search
// needs no bounds test.
inline constexpr std::array<std::uint64_t, 128> NEIGHBOUR_SUMS = [] {
    std::array<std::uint64_t, 128> sums{};
    for (std::size_t i = 0; i < sums.size(); ++i) {
        sums[i] = i >= 1 && i < SPEED_TABLE_SIZE
                      ? std::uint64_t{static_cast<std::uint32_t>(SPEED_TABLE[i - 1])} +
                            static_cast<std::uint32_t>(SPEED_TABLE[i])
                      : ~std::uint64_t{0};
    }
    return sums;
}();

}  // namespace detail

// The index of the entry of SPEED_TABLE nearest to the demand's magnitude; a
// tie goes to the higher index. Any 32-bit demand is valid, INT32_MIN
// included. Inline: every pan or tilt demand comes here.
constexpr std::uint8_t speed_index(std::int32_t demand) noexcept {
    // Negate in unsigned arithmetic, so INT32_MIN has its magnitude 2^31 like
    // any other demand.
    const auto raw = static_cast<std::uint32_t>(demand);
    const std::uint64_t twice = std::uint64_t{demand < 0 ? 0U - raw : raw} * 2;
    // Entry i is nearer than entry i - 1, or as near, once the magnitude
    // reaches their midpoint (twice the magnitude, their sum); the answer is
    // the number of midpoints reached, found by halving in seven steps.
    std::size_t reached = 0;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 7
#endif
    for (std::size_t step = 64; step != 0; step /= 2) {
        if (twice >= detail::NEIGHBOUR_SUMS[reached + step]) {
            reached += step;
        }
    }
    return static_cast<std::uint8_t>(reached);
}

// Zoom is driven only while pan and tilt are idle, in this demand and the
// one before it: a demand that pans or tilts, or ends a pan or tilt, sends
// their frames and no zoom frame.
constexpr bool zoom_drives(std::int32_t pan, std::int32_t tilt, std::int32_t last_pan,
                           std::int32_t last_tilt) noexcept {
    return pan == 0 && tilt == 0 && last_pan == 0 && last_tilt == 0;
}

}  // namespace speed_dome
