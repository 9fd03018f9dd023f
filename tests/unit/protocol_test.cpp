// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "protocol/frame.hpp"
#include "protocol/speed.hpp"
#include "support/frame_recorder.hpp"

namespace speed_dome {
namespace {

using testing::Frame;

// Checks the byte layout of frames and the step from a movement demand to a speed number. The
// Frame tests cover telling the two layouts apart, the closing checksum, and the builders that put
// address, code and speed together. The speed tests first pin the table of magnitudes and then the
// index that speed_index picks from it. Expected bytes are mostly written out as literals, so a
// change in layout shows up here as a plain mismatch.
TEST(Frame, KindIsTakenFromLengthAndSecondByte) {
    struct Case {
        Frame bytes;
        FrameKind kind;
    };
    const Case cases[] = {
        {{0x01, 0x83, 0x7C}, FrameKind::short_frame},
        {{0x01, 0xC0, 0x81, 0x31, 0x8D}, FrameKind::speed_frame},
        {{0x01, 0x83, 0x00}, FrameKind::short_frame},  // a bad checksum is still a layout
        {{0x01, 0xC0, 0x3F}, FrameKind::none},         // the start of a speed frame
        {{0x01, 0x83, 0x7C, 0x00, 0x00}, FrameKind::none},
        {{0x01, 0x83}, FrameKind::none},
        {{0x01}, FrameKind::none},
        {{}, FrameKind::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frame_kind(c.bytes), c.kind) << c.bytes.size();
    }
    // The second byte alone decides the expected length: 0xC0 announces five bytes, the other two
    // values tried announce three. This is why {0x01, 0xC0, 0x3F} above is no frame although it
    // has three bytes.
    EXPECT_EQ(frame_length(0xC0), 5U);
    EXPECT_EQ(frame_length(0x83), 3U);
    EXPECT_EQ(frame_length(0x00), 3U);
}

TEST(Frame, ChecksumClosesAnyRunOfBytes) {
    const Frame speed = {0x01, 0xC0, 0x81, 0x31, 0x8D};
    const Frame zero_sum = {0x7F, 0x81, 0x00};
    // The last byte is left out of the sum, so a finished frame can be passed in and gives back
    // its own checksum. Here 0x01 + 0xC0 + 0x81 + 0x31 is 0x173, and 0x8D brings it to 0x200.
    EXPECT_EQ(checksum_of(speed), 0x8D);
    EXPECT_TRUE(sums_to_zero(speed));
    EXPECT_EQ(checksum_of(zero_sum), 0x00);
    EXPECT_TRUE(sums_to_zero(zero_sum));
    EXPECT_FALSE(sums_to_zero(Frame{0x01, 0x83, 0x7D}));
    // Four times 0xFF is 0x3FC; the low byte 0xFC needs 0x04 to reach a multiple of 256.
    EXPECT_EQ(checksum_of(Frame{0xFF, 0xFF, 0xFF, 0xFF, 0x00}), 0x04);
}

TEST(Frame, OnlyTheAddressLowByteReachesTheLine) {
    struct Case {
        std::int32_t address;
        ShortFrame expected;
    };
    const Case cases[] = {
        {257, {0x01, 0x82, 0x7D}},
        {-2, {0xFE, 0x81, 0x81}},
        {std::numeric_limits<std::int32_t>::min(), {0x00, 0x8C, 0x74}},
        {0x0A, {0x0A, 0x92, 0x64}},
    };
    for (const auto& c : cases) {
        // The code is taken from the expected frame, so what is under test is the cut to the low
        // byte (257 becomes 0x01, -2 becomes 0xFE) and the checksum made from the cut byte.
        EXPECT_EQ(make_short_frame(c.address, c.expected[1]), c.expected) << c.address;
    }
}

TEST(Frame, EveryPossibleFrameSumsToZero) {
    for (int address = 0; address < 256; ++address) {
        for (Code code : COMMAND_TABLE) {
            const auto frame = make_short_frame(address, code);
            EXPECT_EQ((frame[0] + frame[1] + frame[2]) % 256, 0);
        }
        for (Code direction : SPEED_DIRECTIONS) {
            // The counter is eight bits wide, so the loop ends only while SPEED_MAX is below 255.
            for (std::uint8_t speed = 0; speed <= SPEED_MAX; ++speed) {
                const auto f = make_speed_frame(address, direction, speed);
                ASSERT_EQ((f[0] + f[1] + f[2] + f[3] + f[4]) % 256, 0);
            }
        }
    }
}

TEST(SpeedTable, HoldsAHundredStepsOfAHundred) {
    // Entry i holds (i + 1) * 100, which is why index 48 gives 4900 and the last index, 99, gives
    // 10000.
    EXPECT_EQ(SPEED_TABLE.size(), 100U);
    EXPECT_EQ(SPEED_TABLE.front(), 100);
    EXPECT_EQ(SPEED_TABLE[48], 4900);
    EXPECT_EQ(SPEED_TABLE.back(), 10000);
}

TEST(SpeedIndex, QuantisesMagnitudesToTheNearestEntry) {
    struct Case {
        std::int32_t demand;
        int speed;
    };
    // 149 is nearer to 100 than to 200 and stays at 0, while 150 is a tie and moves up to 1.
    // Demands beyond either end of the table are held at 0 or 99. The 32-bit minimum is included
    // because its magnitude does not fit in the same type.
    const Case cases[] = {
        {0, 0},
        {1, 0},
        {-1, 0},
        {100, 0},
        {149, 0},
        {150, 1},
        {249, 1},
        {250, 2},
        {3000, 29},
        {-3000, 29},
        {5000, 49},
        {-5000, 49},
        {6349, 62},
        {6350, 63},
        {9949, 98},
        {9950, 99},
        {10000, 99},
        {10001, 99},
        {std::numeric_limits<std::int32_t>::max(), 99},
        {std::numeric_limits<std::int32_t>::min(), 99},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(speed_index(c.demand), c.speed) << c.demand;
    }
}

// Each step of 100 in the magnitude adds one, the steps falling halfway
// between entries (150, 250, ..., 9950), and a tie goes to the higher entry.
TEST(SpeedIndex, StepsAtEveryMidpointForEitherSign) {
    for (std::int32_t m = 0; m <= 20000; ++m) {
        // The formula works without the table: 6349 gives 63 - 1 = 62 and 6350 gives 64 - 1 = 63.
        // The clamps matter below 50, where it would yield -1, and from 10050 up, where it would
        // pass 99.
        const int expected = std::min(99, std::max(0, (m + 50) / 100 - 1));
        ASSERT_EQ(speed_index(m), expected) << m;
        ASSERT_EQ(speed_index(-m), expected) << -m;
    }
}

}  // namespace
}  // namespace speed_dome
