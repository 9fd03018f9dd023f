#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "interface/driver_instance.hpp"
#include "protocol/frame.hpp"
#include "protocol/send.hpp"
#include "protocol/speed.hpp"
#include "support/frame_recorder.hpp"

namespace speed_dome {
namespace {

using testing::Frame;
using testing::FrameRecorder;
using testing::Frames;

TEST(Frame, ShortAndSpeedFramesMatchTheWorkedExamples) {
    EXPECT_EQ(make_short_frame(1, PAN_STOP), (ShortFrame{0x01, 0x83, 0x7C}));
    EXPECT_EQ(make_speed_frame(1, PAN_WEST, 49), (SpeedFrame{0x01, 0xC0, 0x81, 0x31, 0x8D}));
}

TEST(Frame, OnlyTheAddressLowByteReachesTheLine) {
    struct Case {
        std::int32_t address;
        ShortFrame expected;
    };
    const Case cases[] = {
        {256, {0x00, 0x81, 0x7F}},
        {-1, {0xFF, 0x81, 0x80}},
        {0x7F, {0x7F, 0x81, 0x00}},  // bytes already summing to zero get checksum 0x00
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

TEST(Send, EachOperationHandsOneWholeFrameWithTheContext) {
    FrameRecorder recorder;
    DriverInstance instance;
    instance.context = &recorder;
    instance.send = &FrameRecorder::send;
    instance.address = 3;

    send_code(instance, TILT_STOP);
    send_speed_frame(instance, TILT_NORTH, 99);

    EXPECT_EQ(recorder.frames, (Frames{{0x03, 0x86, 0x77}, {0x03, 0xC0, 0x84, 0x63, 0x56}}));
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
