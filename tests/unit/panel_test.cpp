// SPDX-License-Identifier: Apache-2.0
#include "control/panel.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/instance_fixture.hpp"

namespace speed_dome {
namespace {

using testing::Frames;

// Sends panel events by id and action and checks the frames each one causes. Two flags in the
// instance carry state between events: menuFlag makes every second menu press send, and zoomMode
// changes what NORTH and SOUTH do. The order of events within a test is therefore part of what it
// checks.
class Panel : public testing::InstanceTest {
  protected:
    Frames event(const char* id, const char* action) {
        handle_event(instance, id, action);
        return recorder.take();
    }
};

const Frames kMenuSequence = {{0x01, 0x90, 0x6F}, {0x01, 0x87, 0x78}, {0x01, 0x8B, 0x74}};

TEST_F(Panel, MenuKeySendsItsSequenceOnEverySecondPress) {
    EXPECT_EQ(event("OPEN_CLOSE_MENU", "press"), Frames{});
    // The release must not count as a press, or the next press would be the third and send
    // nothing.
    EXPECT_EQ(event("OPEN_CLOSE_MENU", "release"), Frames{});
    EXPECT_EQ(event("OPEN_CLOSE_MENU", "press"), kMenuSequence);
    EXPECT_EQ(event("OPEN_CLOSE_MENU", "press"), Frames{});
    EXPECT_EQ(event("OPEN_CLOSE_MENU", "press"), kMenuSequence);
}

TEST_F(Panel, KeysSendPlainShortFramesOnPressOnly) {
    struct Case {
        const char* id;
        Frames press;
    };
    // These are three-byte frames without a speed, unlike those of move_ptz, and the release sends
    // no stop.
    const Case cases[] = {
        {"OK", {{0x01, 0x88, 0x77}}},    {"NORTH", {{0x01, 0x84, 0x7B}}},
        {"SOUTH", {{0x01, 0x85, 0x7A}}}, {"WEST", {{0x01, 0x81, 0x7E}}},
        {"EAST", {{0x01, 0x82, 0x7D}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(event(c.id, "press"), c.press) << c.id;
        EXPECT_EQ(event(c.id, "release"), Frames{}) << c.id;
    }
}

TEST_F(Panel, ToggleTurnsNorthAndSouthIntoZoomKeys) {
    EXPECT_EQ(event("TOGGLE", "press"), Frames{});
    // In zoom mode one press sends the zoom code and its stop 0x8C at once, so no release is
    // needed to end the zoom.
    EXPECT_EQ(event("NORTH", "press"), (Frames{{0x01, 0x8A, 0x75}, {0x01, 0x8C, 0x73}}));
    EXPECT_EQ(event("SOUTH", "press"), (Frames{{0x01, 0x8B, 0x74}, {0x01, 0x8C, 0x73}}));
    // Press sets the mode and release clears it. Neither flips it, so a repeated event changes
    // nothing.
    EXPECT_EQ(event("TOGGLE", "press"), Frames{}) << "pressing again keeps zoom mode";
    EXPECT_EQ(event("WEST", "press"), (Frames{{0x01, 0x81, 0x7E}})) << "pan keys unchanged";
    EXPECT_EQ(event("TOGGLE", "release"), Frames{});
    EXPECT_EQ(event("NORTH", "press"), (Frames{{0x01, 0x84, 0x7B}}));
    EXPECT_EQ(event("TOGGLE", "release"), Frames{});
    EXPECT_FALSE(instance.zoomMode);
}

TEST_F(Panel, UnknownIdsAndActionsAreIgnored) {
    // Set beforehand so that an event wrongly taken for a menu press would send the sequence. The
    // cases show that ids and actions must match in full and in case, and that null is accepted
    // for either.
    instance.menuFlag = true;
    const char* const ignored[][2] = {
        {"north", "press"}, {"NORTH", "Press"}, {"NORTH", "pressed"}, {"NORTH ", "press"},
        {"", "press"},      {"NORTH", ""},      {"MENU", "press"},    {"OPEN_CLOSE_MENU", "click"},
        {nullptr, "press"}, {"NORTH", nullptr}, {nullptr, nullptr},   {"TOGGLE", "Release"},
    };
    for (const auto& e : ignored) {
        EXPECT_EQ(event(e[0], e[1]), Frames{})
            << (e[0] ? e[0] : "(null)") << " " << (e[1] ? e[1] : "(null)");
    }
    EXPECT_TRUE(instance.menuFlag);
    EXPECT_FALSE(instance.zoomMode);
}

TEST_F(Panel, ArrowsLeaveMotionStateAlone) {
    event("WEST", "press");
    event("NORTH", "press");
    // WEST sends the code 0x81 that a pan also uses, but the press is not recorded as a motion.
    EXPECT_EQ(instance.lastPanCode, 0);
    EXPECT_EQ(instance.lastTiltCode, 0);
}

TEST_F(Panel, EveryByteInIdsAndActionsIsHandled) {
    std::string id(2, '\0');
    for (int a = 1; a < 256; ++a) {
        id[0] = static_cast<char>(a);
        // The two bytes add up to 256, so neither is ever zero and both run through 1 to 255. No
        // pair spells OK, the one id of two letters, since its bytes add up to 0x9A.
        id[1] = static_cast<char>(256 - a);
        EXPECT_EQ(event(id.c_str(), id.c_str()), Frames{});
        EXPECT_EQ(event(id.c_str(), "press"), Frames{});
    }
}

}  // namespace
}  // namespace speed_dome
