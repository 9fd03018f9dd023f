// SPDX-License-Identifier: Apache-2.0
#include "interface/parameters.hpp"

#include <cstring>
#include <limits>

namespace speed_dome {

namespace {

// White space as the C locale has it; the host's locale must not change how
// a camera is addressed.
constexpr bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Matcher {
  public:
    explicit Matcher(const char* text) : p_(text) {}

    bool literal(std::string_view expected) {
        for (char c : expected) {
            if (*p_ != c) {  // the terminating NUL never equals a literal character
                return false;
            }
            ++p_;
        }
        return true;
    }

    void skip_space() {
        while (is_space(*p_)) {
            ++p_;
        }
    }

    // One character, whatever it is, as long as the text has one.
    bool skip_any() {
        if (*p_ == '\0') {
            return false;
        }
        ++p_;
        return true;
    }

    // 1 to PARAMETER_FIELD_MAX characters, stopping at any of `stops`. The
    // stops are template arguments so that each test is a plain compare,
    // not a search of a string for every character.
    template <char... stops>
    std::optional<std::string_view> field() {
        const char* begin = p_;
        for (std::size_t n = 0; n < PARAMETER_FIELD_MAX && *p_ != '\0' && ((*p_ != stops) && ...);
             ++n) {
            ++p_;
        }
        if (p_ == begin) {
            return std::nullopt;
        }
        return std::string_view(begin, static_cast<std::size_t>(p_ - begin));
    }

    const char* position() const { return p_; }

  private:
    const char* p_;
};

}  // namespace

std::optional<ParameterElement> match_parameter_element(const char* text) noexcept {
    Matcher m(text);
    if (!m.literal("<parameter")) {
        return std::nullopt;
    }
    m.skip_space();
    if (!m.literal("name")) {
        return std::nullopt;
    }
    m.skip_space();
    if (!m.literal("=")) {
        return std::nullopt;
    }
    m.skip_space();
    if (!m.skip_any()) {  // the opening quote
        return std::nullopt;
    }
    const auto name = m.field<'\'', '"'>();
    if (!name || !m.skip_any()) {  // the closing quote
        return std::nullopt;
    }
    m.skip_space();
    if (!m.literal(">")) {
        return std::nullopt;
    }
    const auto value = m.field<'<'>();
    if (!value || !m.literal("</parameter>")) {
        return std::nullopt;
    }
    return ParameterElement{*name, *value, static_cast<std::size_t>(m.position() - text)};
}

bool ParameterCursor::next() noexcept {
    if (position == nullptr) {
        return false;
    }
    // The search includes the cursor's own character, so neither an element
    // at the start of the text nor one right after the previous is missed.
    const char* from = position;
    while (const char* open = std::strchr(from, '<')) {
        if (auto match = match_parameter_element(open)) {
            element = *match;
            position = open + match->length;
            return true;
        }
        from = open + 1;
    }
    position = nullptr;
    return false;
}

std::int32_t parse_decimal_saturated(std::string_view text) noexcept {
    constexpr std::int64_t high = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t low = std::numeric_limits<std::int32_t>::min();

    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate the magnitude, stopping once it is past either limit.
    std::int64_t magnitude = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        if (magnitude <= high + 1) {
            magnitude = magnitude * 10 + (text[i] - '0');
        }
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    return static_cast<std::int32_t>(value > high ? high : (value < low ? low : value));
}

std::int32_t read_address(const char* text, std::int32_t fallback) noexcept {
    std::int32_t address = fallback;
    ParameterCursor cursor(text);
    while (cursor.next()) {
        if (cursor.element.name == "address") {
            address = parse_decimal_saturated(cursor.element.value);
        }
    }
    return address;
}

}  // namespace speed_dome
