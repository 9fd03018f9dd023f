// SPDX-License-Identifier: Apache-2.0
#pragma once
// The C library's formatted input on the element pattern the driver's
// matcher replaces: the reference the differential test, the parameter
// fuzzer and the scanning benchmark's yardstick all hold the driver to.
// Only matcher_element() calls the driver, to put its verdict in the same
// form.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

#include "interface/parameters.hpp"

namespace speed_dome::testing {

inline constexpr char PARAMETER_PATTERN[] =
    "<parameter name = %*c%64[^'\"]%*c >%64[^<]</parameter>%n";

// One element as sscanf reads it at the start of a text.
struct ReferenceElement {
    bool accepted = false;
    std::string name;
    std::string value;
    std::size_t length = 0;  // characters up to and including "</parameter>"

    bool operator==(const ReferenceElement&) const = default;
};

// For test failure messages.
inline void PrintTo(const ReferenceElement& element, std::ostream* out) {
    *out << (element.accepted ? "accepted" : "rejected");
    if (element.accepted) {
        *out << " name=[" << element.name << "] value=[" << element.value
             << "] length=" << element.length;
    }
}

inline ReferenceElement sscanf_element(const char* text) {
    char name[65] = {};
    char value[65] = {};
    int consumed = -1;
    if (std::sscanf(text, PARAMETER_PATTERN, name, value, &consumed) != 2 || consumed < 0) {
        return {};
    }
    return {true, name, value, static_cast<std::size_t>(consumed)};
}

// The driver's matcher at the start of a text, in the same form.
inline ReferenceElement matcher_element(const char* text) {
    const auto match = match_parameter_element(text);
    if (!match) {
        return {};
    }
    return {true, std::string(match->name), std::string(match->value), match->length};
}

// strtol's reading of a decimal, held to the 32-bit range.
inline std::int32_t strtol_saturated(const std::string& value) {
    const long long wide = std::strtoll(value.c_str(), nullptr, 10);
    return static_cast<std::int32_t>(std::clamp<long long>(
        wide, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Tries the pattern at every "<" of the text, the one at its very first
// character included, and hands each outcome, accepted or not, with the
// offset of its "<" to `visit`; an accepted element is skipped whole, as the
// driver's cursor skips it.
template <typename Visit>
void for_each_sscanf_element(const char* text, Visit visit) {
    const char* from = text;
    while (const char* open = std::strchr(from, '<')) {
        const ReferenceElement element = sscanf_element(open);
        visit(element, static_cast<std::size_t>(open - text));
        from = element.accepted ? open + element.length : open + 1;
    }
}

// The address the text configures: the last accepted "address" element's
// value, or `fallback` when there is none.
inline std::int32_t sscanf_read_address(const char* text, std::int32_t fallback) {
    std::int32_t address = fallback;
    if (text != nullptr) {
        for_each_sscanf_element(text, [&](const ReferenceElement& element, std::size_t) {
            if (element.accepted && element.name == "address") {
                address = strtol_saturated(element.value);
            }
        });
    }
    return address;
}

}  // namespace speed_dome::testing
