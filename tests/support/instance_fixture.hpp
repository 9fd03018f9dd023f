// SPDX-License-Identifier: Apache-2.0
#pragma once
// An instance at address 1 whose frames land in a recorder.

#include <gtest/gtest.h>

#include "interface/driver_instance.hpp"
#include "support/frame_recorder.hpp"

namespace speed_dome::testing {

class InstanceTest : public ::testing::Test {
  protected:
    InstanceTest() {
        instance.context = &recorder;
        instance.send = &FrameRecorder::send;
    }

    FrameRecorder recorder;
    DriverInstance instance;
};

}  // namespace speed_dome::testing
