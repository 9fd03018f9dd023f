/*
 * Walks a text from one "<" to the next and keeps the value of the last address element. A match
 * moves the walk past the whole element, a failure by one character.
 */
#include "sscanf_yardstick.hpp"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "interface/parameters.hpp"

namespace speed_dome::bench {

std::int32_t sscanf_read_address(const char* text, std::int32_t fallback) {
    std::int32_t address = fallback;
    if (text == nullptr) {
        return address;
    }
    // Like the driver, the search includes the cursor's own character.
    const char* from = text;
    while (const char* open = std::strchr(from, '<')) {
        char name[PARAMETER_FIELD_MAX + 1];
        char value[PARAMETER_FIELD_MAX + 1];
        int length = 0;
        // %n is not counted in the result and is stored only once the closing tag has matched, so
        // length stays 0 for an unclosed element.
        if (std::sscanf(open, PARAMETER_PATTERN, name, value, &length) == 2 && length > 0) {
            if (std::string_view(name) == "address") {
                address = parse_decimal_saturated(value);
            }
            from = open + length;
        } else {
            from = open + 1;
        }
    }
    return address;
}

}  // namespace speed_dome::bench
