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

// Text as a failure message shows it: the length, then the bytes with
// line ends, escapes and other controls written out, so that a partial
// line or a stray byte is visible.
inline std::string printable(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = std::to_string(text.size()) + " bytes: \"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '"' || c == '\\') {
            out += std::string{'\\', c};
        } else if (byte < 0x20 || byte >= 0x7F) {
            out += std::string{'\\', 'x', digits[byte >> 4], digits[byte & 15]};
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace domectl::testing
