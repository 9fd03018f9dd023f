// SPDX-License-Identifier: Apache-2.0
#pragma once
// Lines for listings of millions of frames, put together from pieces of text
// made once: writing one is then copies alone.

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace domectl {

// A piece of a line, copied whole: a fixed 32 bytes, of which size count.
struct Piece {
    std::array<char, 32> chars{};
    std::uint8_t size = 0;

    explicit Piece(std::string_view text = {}) {
        size = static_cast<std::uint8_t>(text.copy(chars.data(), chars.size()));
    }
};

// Each writes at out, which has room for 32 bytes more than the text takes,
// and returns the text's end.
inline char* put(char* out, const Piece& piece) {
    std::memcpy(out, piece.chars.data(), piece.chars.size());
    return out + piece.size;
}

inline char* put(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

inline char* put_number(char* out, std::size_t number) {
    return std::to_chars(out, out + 20, number).ptr;
}

}  // namespace domectl
