// SPDX-License-Identifier: Apache-2.0
#include "control/commands.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "protocol/command_codes.hpp"
#include "support/instance_fixture.hpp"

namespace speed_dome {
namespace {

using testing::Frames;

// Runs commands against an instance at address 1 and compares the return value, the frames sent
// and the state left behind. Accepted commands return 0, even those that send nothing. A value
// outside 1 to 7 for command 102 or 103 returns -2, and a command outside the handled set returns
// -1. Both kinds of refusal must leave the recorder empty.
class Commands : public testing::InstanceTest {};

TEST_F(Commands, EachHandledCommandSendsItsFrames) {
    struct Case {
        std::int32_t command;
        std::int32_t value;
        Frames frames;
    };
    // For 19 and 20 the sign of the value picks the code, so -7 gives one frame, not seven. The
    // last byte brings the frame's sum to 0 modulo 256: 0x01 + 0x87 + 0x78 = 0x100. The codes for
    // 102 and 103 jump between values 4 and 5 (0xB7 to 0xBC, 0xAB to 0xB9), so both sides of the
    // jump are listed.
    const Case cases[] = {
        {19, 1, {{0x01, 0x87, 0x78}}},
        {19, -7, {{0x01, 0x88, 0x77}}},
        {19, 0, {{0x01, 0x89, 0x76}}},
        {20, -7, {{0x01, 0x90, 0x6F}}},
        {20, 3, {{0x01, 0x91, 0x6E}}},
        {20, 0, {{0x01, 0x92, 0x6D}}},
        {32, 1, {}},
        {33, 0, {{0x01, 0x90, 0x6F}, {0x01, 0x91, 0x6E}, {0x01, 0x92, 0x6D}}},
        {102, 1, {{0x01, 0xB4, 0x4B}}},
        {102, 4, {{0x01, 0xB7, 0x48}}},
        {102, 5, {{0x01, 0xBC, 0x43}}},
        {102, 7, {{0x01, 0xBE, 0x41}}},
        {103, 1, {{0x01, 0xA8, 0x57}}},
        {103, 4, {{0x01, 0xAB, 0x54}}},
        {103, 5, {{0x01, 0xB9, 0x46}}},
        {103, 7, {{0x01, 0xBB, 0x44}}},
        {104, 0, {}},
        {104, 99, {}},
        {104, std::numeric_limits<std::int32_t>::min(), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(execute_command(instance, c.command, c.value), 0) << c.command;
        EXPECT_EQ(recorder.take(), c.frames) << c.command << " " << c.value;
    }
}

TEST_F(Commands, RefusalsSendNothing) {
    struct Case {
        std::int32_t command;
        std::int32_t value;
        std::int32_t result;
    };
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    // Values 0 and 8 lie just outside 1 to 7, and 18, 21, 31, 34, 101 and 105 border the handled
    // commands, so a range one too wide shows.
    const Case cases[] = {
        {102, 0, -2}, {102, 8, -2}, {102, -1, -2}, {102, kMin, -2}, {102, kMax, -2}, {103, 0, -2},
        {103, 8, -2}, {0, 1, -1},   {18, 1, -1},   {21, 1, -1},     {31, 1, -1},     {34, 1, -1},
        {101, 1, -1}, {105, 1, -1}, {kMin, 1, -1}, {kMax, 1, -1},   {-19, 1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(execute_command(instance, c.command, c.value), c.result) << c.command;
        EXPECT_TRUE(recorder.frames.empty()) << c.command << " " << c.value;
    }
}

TEST_F(Commands, LeaveMotionAndPanelStateAlone) {
    // None of these is a new instance's value, so a command that reset them would be noticed.
    instance.lastPanCode = PAN_WEST;
    instance.lastPan = -5;
    instance.menuFlag = true;
    execute_command(instance, 33, 0);
    execute_command(instance, 102, 3);
    EXPECT_EQ(instance.lastPanCode, PAN_WEST);
    EXPECT_EQ(instance.lastPan, -5);
    EXPECT_TRUE(instance.menuFlag);
}

}  // namespace
}  // namespace speed_dome
