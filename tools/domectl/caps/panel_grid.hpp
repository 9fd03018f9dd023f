// SPDX-License-Identifier: Apache-2.0
#pragma once
// Lays out the driver's control panel the way a host does: each element in
// the grid cell its pos falls in.

#include <string>
#include <vector>

#include "caps/capabilities_document.hpp"

namespace domectl {

inline constexpr int PANEL_CELL_PIXELS = 32;

// The grid as text, one line per row of characters, each ending in '\n'.
// A cell shows the element's id, its label, and for a checkable element its
// state ("[ ] unchecked" or "[x] checked"); cells with no element stay
// empty. Elements that land in a cell already taken are listed below.
std::string draw_panel(const std::vector<PanelButton>& elements,
                       int cell_pixels = PANEL_CELL_PIXELS);

}  // namespace domectl
