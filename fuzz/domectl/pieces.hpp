// SPDX-License-Identifier: Apache-2.0
#pragma once
// The ways the domectl targets cut a stream, as a port or a socket may hand
// it over: whole, at every single place (for short inputs), and in pieces
// whose sizes come from a generator seeded by the input itself, so that a
// failing cut is found again from the same input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace fuzz {

[[noreturn]] inline void fail(const char* target, const char* what) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}

// Inputs up to this long are also cut once at every place.
inline constexpr std::size_t EVERY_CUT_MAX = 64;

// Sizes 0 to 16: empty pieces too, which a read may return.
inline std::vector<std::span<const std::uint8_t>> pieces(std::span<const std::uint8_t> bytes) {
    std::uint32_t state = 2166136261u;
    for (const std::uint8_t byte : bytes) {
        state = (state ^ byte) * 16777619u;
    }
    state |= 1;
    std::vector<std::span<const std::uint8_t>> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const std::size_t size = std::min<std::size_t>(state % 17, bytes.size() - at);
        out.push_back(bytes.subspan(at, size));
        at += size;
    }
    return out;
}

}  // namespace fuzz
