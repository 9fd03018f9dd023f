#pragma once

#include <cstdint>

#include "interface/driver_instance.hpp"

namespace speed_dome {

// The host's command numbers.
inline constexpr std::int32_t COMMAND_FOCUS = 19;
inline constexpr std::int32_t COMMAND_IRIS = 20;
inline constexpr std::int32_t COMMAND_IRIS_SEQUENCE_OFF = 32;
inline constexpr std::int32_t COMMAND_IRIS_SEQUENCE_ON = 33;
inline constexpr std::int32_t COMMAND_PRESET_A = 102;
inline constexpr std::int32_t COMMAND_PRESET_B = 103;
inline constexpr std::int32_t COMMAND_PRESET_C = 104;

// Results of a command.
inline constexpr std::int32_t RESULT_OK = 0;
inline constexpr std::int32_t RESULT_UNKNOWN_COMMAND = -1;
inline constexpr std::int32_t RESULT_PRESET_OUT_OF_RANGE = -2;

// Sends the short frames of one numbered command. A refused command sends
// nothing and changes nothing.
std::int32_t execute_command(const DriverInstance& instance, std::int32_t command,
                             std::int32_t value) noexcept;

}  // namespace speed_dome
