// SPDX-License-Identifier: Apache-2.0
#include "control/send.hpp"

#include <gtest/gtest.h>

#include "support/instance_fixture.hpp"

namespace speed_dome {
namespace {

using testing::Frames;

class Send : public testing::InstanceTest {};

// The recorder finds itself through the context, so frames that land in it
// came with the instance's context.
TEST_F(Send, EachOperationHandsOneWholeFrameWithTheContext) {
    instance.address = 3;
    send_code(instance, TILT_STOP);
    send_speed_frame(instance, TILT_NORTH, 99);
    EXPECT_EQ(recorder.take(), (Frames{{0x03, 0x86, 0x77}, {0x03, 0xC0, 0x84, 0x63, 0x56}}));
}

}  // namespace
}  // namespace speed_dome
