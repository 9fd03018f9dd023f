// SPDX-License-Identifier: Apache-2.0
// Allocation failure: with the instance allocation refused, create_instance
// and qxdll_init give null and send nothing, and the next attempt works.
// The core and the exported functions are linked into this program with the
// counting operator new, so its refusals reach them.

#include <gtest/gtest.h>

#include <cstddef>

#include "counting_new.hpp"
#include "interface/instance.hpp"
#include "sensormatic_speed_dome_ultra.h"
#include "support/frame_recorder.hpp"

namespace speed_dome::testing {
namespace {

const char kAddress5[] = "<p><parameter name='address'>5</parameter></p>";

class AllocationFailure : public ::testing::Test {
  protected:
    // Refuses every allocation in between; gives how many were tried.
    template <typename Call>
    std::size_t refusing(Call call) {
        const RefusedAllocations refused;
        call();
        return refused.refused();
    }

    FrameRecorder recorder;
};

TEST_F(AllocationFailure, CreateInstanceGivesNull) {
    DriverInstance* instance = nullptr;
    const std::size_t tried =
        refusing([&] { instance = create_instance(&recorder, kAddress5, &FrameRecorder::send); });
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(tried, 1U) << "one allocation per instance";
    EXPECT_EQ(recorder.take(), Frames{});
}

TEST_F(AllocationFailure, InitGivesNullAndTheNextInitWorks) {
    void* dome = nullptr;
    const std::size_t tried = refusing(
        [&] { dome = qxdll_init(&recorder, nullptr, kAddress5, &FrameRecorder::send, nullptr); });
    EXPECT_EQ(dome, nullptr);
    EXPECT_EQ(tried, 1U);
    EXPECT_EQ(recorder.take(), Frames{});

    // A host that passes the null handle on is answered as for any null handle.
    EXPECT_EQ(qxdll_movePtz(dome, -5000, 0, 0), 0);
    EXPECT_EQ(qxdll_execute(dome, 19, 1), -1);
    qxdll_handleEvent(dome, "NORTH", "press");
    qxdll_release(dome);
    EXPECT_EQ(recorder.take(), Frames{});

    dome = qxdll_init(&recorder, nullptr, kAddress5, &FrameRecorder::send, nullptr);
    ASSERT_NE(dome, nullptr);
    EXPECT_EQ(qxdll_execute(dome, 19, 1), 0);
    EXPECT_EQ(recorder.take(), (Frames{{0x05, 0x87, 0x74}}));
    qxdll_release(dome);
}

TEST_F(AllocationFailure, RefusedInitLeavesOtherInstancesAlone) {
    void* first = qxdll_init(&recorder, nullptr, kAddress5, &FrameRecorder::send, nullptr);
    ASSERT_NE(first, nullptr);
    void* second = nullptr;
    refusing(
        [&] { second = qxdll_init(&recorder, nullptr, nullptr, &FrameRecorder::send, nullptr); });
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(qxdll_execute(first, 102, 7), 0);
    EXPECT_EQ(recorder.take(), (Frames{{0x05, 0xBE, 0x3D}}));
    qxdll_release(first);
}

}  // namespace
}  // namespace speed_dome::testing
