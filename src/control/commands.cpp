// SPDX-License-Identifier: Apache-2.0
#include "control/commands.hpp"

#include "protocol/command_codes.hpp"
#include "control/send.hpp"

namespace speed_dome {

namespace {

// The three codes share one type, so a swapped argument still compiles; the order is negative,
// zero, positive.
Code by_sign(std::int32_t value, Code negative, Code zero, Code positive) {
    return value < 0 ? negative : (value > 0 ? positive : zero);
}

// Presets count from 1 and the table from 0, so preset 3 sends entry 2.
std::int32_t send_preset(const DriverInstance& instance,
                         const std::array<Code, PRESET_COUNT>& table, std::int32_t preset) {
    // This test must come before the subtraction and cast: preset 0 would give -1, which becomes a
    // huge unsigned index.
    if (preset < PRESET_FIRST || preset > PRESET_LAST) {
        return SPEED_DOME_RESULT_PRESET_OUT_OF_RANGE;
    }
    send_code(instance, table[static_cast<std::size_t>(preset - PRESET_FIRST)]);
    return SPEED_DOME_RESULT_OK;
}

}  // namespace

// The instance is const here, so the axis record that move_ptz keeps in it stays as it was.
std::int32_t execute_command(const DriverInstance& instance, std::int32_t command,
                             std::int32_t value) noexcept {
    switch (command) {
    case SPEED_DOME_COMMAND_FOCUS:
        // A positive focus value takes the lower code, unlike iris.
        send_code(instance, by_sign(value, FOCUS_MINUS, FOCUS_STOP, FOCUS_PLUS));
        return SPEED_DOME_RESULT_OK;
    case SPEED_DOME_COMMAND_IRIS:
        send_code(instance, by_sign(value, IRIS_MINUS, IRIS_STOP, IRIS_PLUS));
        return SPEED_DOME_RESULT_OK;
    case SPEED_DOME_COMMAND_IRIS_SEQUENCE_OFF:
        return SPEED_DOME_RESULT_OK;
    // Three frames go out in this order whatever the value is, ending with the stop.
    case SPEED_DOME_COMMAND_IRIS_SEQUENCE_ON:
        send_code(instance, IRIS_MINUS);
        send_code(instance, IRIS_PLUS);
        send_code(instance, IRIS_STOP);
        return SPEED_DOME_RESULT_OK;
    // The result is passed on, since a preset outside the range is refused there.
    case SPEED_DOME_COMMAND_PRESET_A:
        return send_preset(instance, PRESET_TABLE_A, value);
    case SPEED_DOME_COMMAND_PRESET_B:
        return send_preset(instance, PRESET_TABLE_B, value);
    case SPEED_DOME_COMMAND_PRESET_C:
        // Accepted, with no range test, and nothing for the dome.
        return SPEED_DOME_RESULT_OK;
    default:
        return SPEED_DOME_RESULT_UNKNOWN_COMMAND;
    }
}

}  // namespace speed_dome
