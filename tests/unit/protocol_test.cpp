// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "protocol/frame.hpp"
#include "protocol/speed.hpp"
#include "support/frame_recorder.hpp"

namespace speed_dome {
namespace {

using testing::Frame;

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
    EXPECT_EQ(frame_length(0xC0), 5U);
    EXPECT_EQ(frame_length(0x83), 3U);
    EXPECT_EQ(frame_length(0x00), 3U);
}

TEST(Frame, ChecksumClosesAnyRunOfBytes) {
    const Frame speed = {0x01, 0xC0, 0x81, 0x31, 0x8D};
    const Frame zero_sum = {0x7F, 0x81, 0x00};
    EXPECT_EQ(checksum_of(speed), 0x8D);
    EXPECT_TRUE(sums_to_zero(speed));
    EXPECT_EQ(checksum_of(zero_sum), 0x00);
    EXPECT_TRUE(sums_to_zero(zero_sum));
    EXPECT_FALSE(sums_to_zero(Frame{0x01, 0x83, 0x7D}));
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
            for (std::uint8_t speed = 0; speed <= SPEED_MAX; ++speed) {
                const auto f = make_speed_frame(address, direction, speed);
                ASSERT_EQ((f[0] + f[1] + f[2] + f[3] + f[4]) % 256, 0);
            }
        }
    }
}

TEST(SpeedIndex, QuantisesMagnitudesToTheNearestEntry) {
    struct Case {
        std::int32_t demand;
        int speed;
    };
    const Case cases[] = {
        {0, 0},
        {149, 0},
        {150, 1},
        {250, 2},
        {5000, 49},
        {-5000, 49},
        {3000, 29},
        {-3000, 29},
        {9949, 98},
        {9950, 99},
        {10000, 99},
        {10001, 99},
        {1, 0},
        {-1, 0},
        {100, 0},
        {249, 1},
        {std::numeric_limits<std::int32_t>::max(), 99},
        {std::numeric_limits<std::int32_t>::min(), 99},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(speed_index(PAN_SPEED_TABLE, c.demand), c.speed) << c.demand;
        EXPECT_EQ(speed_index(TILT_SPEED_TABLE, c.demand), c.speed) << c.demand;
    }
}

// The dome's own description of the lookup: a binary search of the table for
// the entry nearest to the magnitude, a tie going to the higher index.
int nearest_entry_by_search(const SpeedTable& t, std::int64_t m) {
    constexpr std::size_t n = SPEED_TABLE_SIZE;
    std::size_t lo = 1;
    std::size_t hi = n;
    while (lo <= hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (m < t[mid]) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
        if (m == t[mid]) {
            return static_cast<int>(mid);
        }
        if (t[mid - 1] <= m && m <= t[mid]) {
            return static_cast<int>(m - t[mid - 1] < t[mid] - m ? mid - 1 : mid);
        }
        if (mid + 1 < n && t[mid] <= m && m <= t[mid + 1]) {
            return static_cast<int>(m - t[mid] < t[mid + 1] - m ? mid : mid + 1);
        }
        if (mid == 1) {
            return 0;
        }
        if (mid == n - 1) {
            return static_cast<int>(n - 1);
        }
    }
    return -1;  // never reached for an increasing table
}

// Another evenly spaced table than the driver's: the entries and the step
// come from the table given.
constexpr SpeedTable other_table() {
    SpeedTable table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<std::int32_t>(30 + 14 * i);
    }
    return table;
}

TEST(SpeedIndex, ReadsFirstEntryAndStepFromTheTableGiven) {
    constexpr SpeedTable table = other_table();
    static_assert(evenly_spaced(table));
    EXPECT_EQ(speed_index(table, 36), 0);
    EXPECT_EQ(speed_index(table, 37), 1);
    EXPECT_EQ(speed_index(table, -1416), 99);
    for (std::int32_t m = 0; m <= 3000; ++m) {
        ASSERT_EQ(speed_index(table, m), nearest_entry_by_search(table, m)) << m;
    }
}

TEST(SpeedIndex, AgreesWithTheTableSearchForEveryMagnitudeUpToTwiceTheTop) {
    for (std::int32_t m = 0; m <= 20000; ++m) {
        ASSERT_EQ(speed_index(PAN_SPEED_TABLE, m), nearest_entry_by_search(PAN_SPEED_TABLE, m))
            << m;
        ASSERT_EQ(speed_index(TILT_SPEED_TABLE, -m), nearest_entry_by_search(TILT_SPEED_TABLE, m))
            << -m;
    }
}

}  // namespace
}  // namespace speed_dome
