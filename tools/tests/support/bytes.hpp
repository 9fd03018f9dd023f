// SPDX-License-Identifier: Apache-2.0
#pragma once
// Bytes as they went down a line, and their hex as a listing shows it.

#include <cstdint>
#include <string>
#include <vector>

namespace domectl::testing {

using Bytes = std::vector<std::uint8_t>;

// "0A 86 70": upper-case pairs, one space apart.
inline std::string hex_of(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::uint8_t byte : bytes) {
        hex += (hex.empty() ? "" : " ") + std::string{digits[byte >> 4], digits[byte & 15]};
    }
    return hex;
}

}  // namespace domectl::testing
