// SPDX-License-Identifier: Apache-2.0
#include "host/addresses.hpp"

#include <algorithm>

#include "errors.hpp"

namespace domectl {

// Turns typed dome addresses into bytes, and addresses into parameter text for a driver instance.
// parse_address_list splits at commas and dashes and hands each number to parse_address, so single
// addresses and lists follow the same rules. Both answer unusable text with nullopt, and the two
// *_expected functions word the message for it.
std::optional<DomeAddress> parse_address(std::string_view text) {
    // Digits only: from_chars or strtol would take a sign, and strtol with
    // base 0 reads 010 as eight. Leading zeros are fine ("007").
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char digit : text) {
        value = value * 10 + static_cast<unsigned>(digit - '0');
        // Checked after each digit, so value never exceeds 2559 and a long run of digits cannot
        // overflow.
        if (value > 255) {
            return std::nullopt;
        }
    }
    return static_cast<DomeAddress>(value);
}

std::string address_expected(std::string_view text) {
    return "expected a dome address from 0 to 255, got '" + shown(text) + "'";
}

std::optional<std::vector<DomeAddress>> parse_address_list(std::string_view text) {
    std::vector<DomeAddress> addresses;
    auto add = [&](DomeAddress address) {
        // Repeats are dropped but the written order stays: "3,1-4" gives 3, 1, 2, 4.
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
            addresses.push_back(address);
        }
    };
    std::size_t start = 0;
    for (;;) {
        // Without a further comma the item runs to the end of the text. An empty item, as in
        // "1,,2" or after a trailing comma, is refused by parse_address, and the whole list with
        // it.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view item = text.substr(start, comma - start);
        // Only the first dash splits: "1-2-3" leaves "2-3" as the last address, which is refused.
        const std::size_t dash = item.find('-');
        if (dash == std::string_view::npos) {
            const auto address = parse_address(item);
            if (!address) {
                return std::nullopt;
            }
            add(*address);
        } else {
            const auto first = parse_address(item.substr(0, dash));
            const auto last = parse_address(item.substr(dash + 1));
            if (!first || !last || *first > *last) {
                return std::nullopt;
            }
            // The counter is wider than DomeAddress on purpose: a byte would wrap from 255 to 0,
            // and "250-255" would never end.
            for (unsigned address = *first; address <= *last; ++address) {
                add(static_cast<DomeAddress>(address));
            }
        }
        if (comma == text.size()) {
            return addresses;
        }
        start = comma + 1;
    }
}

std::string address_list_expected(std::string_view text) {
    return "expected dome addresses such as 1,2,5 or 1-4, each from 0 to 255, got '" + shown(text) +
           "'";
}

std::string address_parameters(DomeAddress address) {
    return "<parameters><parameter name='address'>" + std::to_string(address) +
           "</parameter></parameters>";
}

}  // namespace domectl
