// SPDX-License-Identifier: Apache-2.0
#pragma once
// Dome addresses as people write them, on the command line and in scripts:
// decimal only (010 is ten, never eight; no 0x, no sign), from 0 to 255, the
// values a frame's first byte can carry. Lists name several domes: "1,2,5",
// "1-4", "1-3,7".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace domectl {

using DomeAddress = std::uint8_t;

// The address, or none for anything but decimal digits worth 0 to 255.
std::optional<DomeAddress> parse_address(std::string_view text);

// What to say about text that parse_address refuses:
// "expected a dome address from 0 to 255, got '0x10'".
std::string address_expected(std::string_view text);

// The addresses of a list in the order written, each once; none when an
// item is not an address or a range runs downwards.
std::optional<std::vector<DomeAddress>> parse_address_list(std::string_view text);

// "expected dome addresses such as 1,2,5 or 1-4, each from 0 to 255, got '1-300'".
std::string address_list_expected(std::string_view text);

// The parameter text that gives a driver instance this address:
// "<parameters><parameter name='address'>5</parameter></parameters>".
std::string address_parameters(DomeAddress address);

}  // namespace domectl
