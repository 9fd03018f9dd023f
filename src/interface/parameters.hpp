// SPDX-License-Identifier: Apache-2.0
#pragma once
// Reading a camera's parameter text: any number of elements of the form
//   <parameter name='NAME'>VALUE</parameter>
// anywhere in the text, with the same acceptance rules as the formatted-input
// pattern "<parameter name = %*c%64[^'\"]%*c >%64[^<]</parameter>%n", but in
// one linear pass and without allocating.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace speed_dome {

inline constexpr std::size_t PARAMETER_FIELD_MAX = 64;

// One accepted element; the views point into the scanned text.
struct ParameterElement {
    std::string_view name;
    std::string_view value;
    std::size_t length = 0;  // characters from the "<" to just past "</parameter>"
};

// Matches one element starting exactly at `text`, or gives nothing.
std::optional<ParameterElement> match_parameter_element(const char* text) noexcept;

// Walks the elements of a parameter text in order. Every element is seen:
// one at the very first character, and one directly after another.
struct ParameterCursor {
    const char* position = nullptr;  // null once scanning has ended
    ParameterElement element;        // the element last accepted

    explicit ParameterCursor(const char* text) noexcept : position(text) {}

    // Moves to the next accepted element; false when there is none.
    bool next() noexcept;
};

// A decimal value with the rules of strtol (leading white space, optional
// sign, digits up to the first non-digit, 0 without digits), saturated at
// the 32-bit limits.
std::int32_t parse_decimal_saturated(std::string_view text) noexcept;

// The device address a parameter text configures: the value of its last
// "address" element, or `fallback` when there is none.
std::int32_t read_address(const char* text, std::int32_t fallback) noexcept;

}  // namespace speed_dome
