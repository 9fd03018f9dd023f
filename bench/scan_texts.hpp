// SPDX-License-Identifier: Apache-2.0
#pragma once
// The two kinds of parameter text the scan is measured on, for the benchmark
// suite (wall time) and the callgrind driver (instructions) alike.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace speed_dome::bench {

inline constexpr std::int64_t KIB = 1024;
inline constexpr std::int64_t MIB = 1024 * KIB;

// Texts of exactly `size` characters, built from a repeated unit. The last
// full unit's address is what both scanners must find.
inline std::string repeat_to(std::string_view unit, std::int64_t size) {
    std::string text;
    text.reserve(static_cast<std::size_t>(size));
    while (text.size() + unit.size() <= static_cast<std::size_t>(size)) {
        text += unit;
    }
    text.resize(static_cast<std::size_t>(size), ' ');
    return text;
}

// Dense with "<parameter" openings: accepted elements, elements of another
// name, a value one character too long, an element never closed, and
// openings that go no further, about one "<" in every 18 characters.
inline std::string dense_text(std::int64_t size) {
    const std::string unit =
        "<parameters><parameter name='address'>7</parameter>"
        "<parameter name=\"zoom\" >2</parameter>"
        "<parameter name='address'>" +
        std::string(65, '9') +
        "</parameter>"
        "<parameter name='address'>8"
        "<parameter<parameter <parameter name =<paramete</parameters>\n";
    return repeat_to(unit, size);
}

// Long runs of other text: each KiB holds one element and then plain text
// with no "<" at all.
inline std::string sparse_text(std::int64_t size) {
    std::string unit = "<parameter name='address'>7</parameter>";
    const std::string_view words = "the quick brown fox jumps over the lazy dome ";
    while (unit.size() < KIB) {
        unit += words.substr(0, std::min<std::size_t>(words.size(), KIB - unit.size()));
    }
    return repeat_to(unit, size);
}

}  // namespace speed_dome::bench
