// SPDX-License-Identifier: Apache-2.0
#pragma once
// What each of qxdll_execute()'s results means, in words a host can show.

#include <cstdint>
#include <optional>
#include <string_view>

#include "sensormatic_speed_dome_ultra.h"

namespace speed_dome {

struct ResultRow {
    std::int32_t result;
    std::string_view meaning;
};

inline constexpr ResultRow RESULT_TABLE[] = {
    {SPEED_DOME_RESULT_OK, "done"},
    {SPEED_DOME_RESULT_UNKNOWN_COMMAND, "command not handled"},
    {SPEED_DOME_RESULT_PRESET_OUT_OF_RANGE, "preset out of range"},
};

// None for a number that is no result of the driver's.
constexpr std::optional<std::string_view> result_meaning(std::int32_t result) {
    for (const ResultRow& row : RESULT_TABLE) {
        if (row.result == result) {
            return row.meaning;
        }
    }
    return std::nullopt;
}

static_assert(result_meaning(-2) == "preset out of range" && !result_meaning(1));

}  // namespace speed_dome
