// SPDX-License-Identifier: Apache-2.0
#pragma once
// Tests through the shipped library, loaded once per suite by path as a host
// loads it, with instances whose frames land in a recorder. Every instance
// opened is released after its test.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/driver_library.hpp"
#include "support/frame_recorder.hpp"
#include "support/library_path.hpp"

namespace speed_dome::testing {

class HostTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        driver = std::make_unique<domectl::DriverLibrary>(speed_dome_library_path);
    }
    static void TearDownTestSuite() { driver.reset(); }

    void* open(const char* parameters) {
        void* dome = driver->init(&recorder, nullptr, parameters, &FrameRecorder::send, nullptr);
        EXPECT_NE(dome, nullptr);
        handles_.push_back(dome);
        return dome;
    }

    void TearDown() override {
        for (void* dome : handles_) {
            driver->release(dome);
        }
    }

    static inline std::unique_ptr<domectl::DriverLibrary> driver;
    FrameRecorder recorder;

  private:
    std::vector<void*> handles_;
};

}  // namespace speed_dome::testing
