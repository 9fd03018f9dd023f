#pragma once
// The yardstick for parameter scanning: the element pattern handed to sscanf
// at every "<". It finds what the driver's scanner finds, but each sscanf call
// first measures the whole rest of the text, so it costs quadratic time. It
// exists only to be measured against.

#include <cstdint>

namespace speed_dome::bench {

inline constexpr char PARAMETER_PATTERN[] =
    "<parameter name = %*c%64[^'\"]%*c >%64[^<]</parameter>%n";

// The address the text configures, as read_address gives it.
std::int32_t sscanf_read_address(const char* text, std::int32_t fallback);

}  // namespace speed_dome::bench
