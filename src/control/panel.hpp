#pragma once

#include "interface/driver_instance.hpp"

namespace speed_dome {

// Panel element ids, as the capabilities document declares them, and the
// action words the host reports.
inline constexpr char ID_OPEN_CLOSE_MENU[] = "OPEN_CLOSE_MENU";
inline constexpr char ID_OK[] = "OK";
inline constexpr char ID_NORTH[] = "NORTH";
inline constexpr char ID_SOUTH[] = "SOUTH";
inline constexpr char ID_WEST[] = "WEST";
inline constexpr char ID_EAST[] = "EAST";
inline constexpr char ID_TOGGLE[] = "TOGGLE";
inline constexpr char ACTION_PRESS[] = "press";
inline constexpr char ACTION_RELEASE[] = "release";

// One button event. Ids and actions are compared exactly; anything unknown,
// null included, is ignored.
void handle_event(DriverInstance& instance, const char* element_id, const char* action) noexcept;

}  // namespace speed_dome
