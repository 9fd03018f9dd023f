// SPDX-License-Identifier: Apache-2.0
// Laying the panel out on its grid.

#include "caps/panel_grid.hpp"

#include <gtest/gtest.h>

namespace domectl {
namespace {

// Drawing a panel as a text grid is checked here by comparing whole pictures. Each test builds
// buttons with this helper, passes them to draw_panel and compares the returned string, so spacing
// and newlines count too.
PanelButton element(const char* id, int x, int y, const char* label = "",
                    std::optional<bool> checked = std::nullopt) {
    PanelButton e;
    e.type = "button";
    e.id = id;
    e.label = label;
    e.x = x;
    e.y = y;
    e.checked = checked;
    return e;
}

TEST(PanelGrid, CellsFollowThePosValuesAndEmptyOnesStayEmpty) {
    // Out of order on purpose; pos 40 lies inside the second 32-pixel cell.
    const std::vector<PanelButton> panel = {
        element("B", 40, 0, "Bee"),
        element("ON", 0, 32, "", true),
        element("A", 0, 0),
    };
    // Both columns are as wide as the longest content anywhere, "[x] checked", and the upper row
    // is two lines high because B has a label.
    EXPECT_EQ(draw_panel(panel),
              "+-------------+-------------+\n"
              "| A           | B           |\n"
              "|             | Bee         |\n"
              "+-------------+-------------+\n"
              "| ON          |             |\n"
              "| [x] checked |             |\n"
              "+-------------+-------------+\n");
}

TEST(PanelGrid, ARowAndAColumnWithNothingInThemAreDrawn) {
    // With 32-pixel cells, 64 / 32 = 2 in both directions, so two buttons make a 3 by 3 grid.
    const std::vector<PanelButton> panel = {element("NW", 0, 0), element("SE", 64, 64)};
    EXPECT_EQ(draw_panel(panel),
              "+----+----+----+\n"
              "| NW |    |    |\n"
              "+----+----+----+\n"
              "|    |    |    |\n"
              "+----+----+----+\n"
              "|    |    | SE |\n"
              "+----+----+----+\n");
}

TEST(PanelGrid, ElementsSharingACellAreNotLost) {
    // 10,20 falls into cell 0,0, which FIRST holds already; SECOND is listed below with its own
    // position.
    const std::vector<PanelButton> panel = {element("FIRST", 0, 0), element("SECOND", 10, 20)};
    EXPECT_EQ(draw_panel(panel),
              "+-------+\n"
              "| FIRST |\n"
              "+-------+\n"
              "also at 10,20: SECOND\n");
}

TEST(PanelGrid, NoElementsNoPanel) { EXPECT_EQ(draw_panel({}), "(no panel)\n"); }

}  // namespace
}  // namespace domectl
