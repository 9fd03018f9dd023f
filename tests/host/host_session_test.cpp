// SPDX-License-Identifier: Apache-2.0
// Whole sessions through the loaded library, as a host sees them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "support/host_fixture.hpp"
#include "test_support/expected_table.hpp"

namespace speed_dome::testing {
namespace {

// Plays host sessions against the loaded library and compares every frame, result and printed line
// with fixed expectations. A test opens an instance, makes calls through the driver table, and
// drains the recorder with take(), so each comparison sees just the frames sent since the last
// drain. Instances remember earlier calls, so the order of calls within a test is part of what it
// checks. Frames end in a byte that makes their sum a multiple of 256, which is why a different
// address changes the last byte as well as the first.
const char kAddress1[] = "<parameters><parameter name='address'>1</parameter></parameters>";

// Adds nothing to the fixture; it gives these tests their own suite name.
class HostSession : public HostTest {};

TEST_F(HostSession, DiscoveryAnswersWithoutAnInstance) {
    const char* const* models = driver->getModelList(nullptr);
    ASSERT_NE(models, nullptr);
    EXPECT_STREQ(models[0], EXPECTED_MODELS[0]);
    EXPECT_STREQ(models[1], EXPECTED_MODELS[1]);
    EXPECT_EQ(models[2], nullptr);
    // The argument is a made-up address, so the call would probably crash if the library read
    // through it. Comparing pointers also shows that the same array is returned each time.
    EXPECT_EQ(driver->getModelList(reinterpret_cast<void*>(0x1234)), models);

    EXPECT_STREQ(driver->getCapabilities(nullptr), EXPECTED_CAPABILITIES);
    EXPECT_EQ(std::strlen(driver->getCapabilities(nullptr)), 737U);
    // Pointer equality, not just equal text: the answer does not depend on the argument.
    EXPECT_EQ(driver->getCapabilities(reinterpret_cast<void*>(-1)),
              driver->getCapabilities(nullptr));

    EXPECT_EQ(driver->getIcon(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(driver->getIcon(reinterpret_cast<void*>(1), -1, reinterpret_cast<void*>(2)), nullptr);
}

TEST_F(HostSession, RoadOfOneRequest) {
    void* dome = open(kAddress1);
    EXPECT_EQ(recorder.take(), Frames{}) << "init sends nothing";
    EXPECT_EQ(driver->movePtz(dome, 0, 0, 0), 0);
    // Drops the stop frames of the first idle move, so that the next comparison holds the pan
    // frame alone.
    recorder.take();

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(driver->movePtz(dome, -5000, 0, 0), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Pan\n");
    // Magnitude 5000 is entry 49 of the speed table, and the negative sign means west.
    EXPECT_EQ(recorder.take(), (Frames{frames::PAN_WEST_49}));

    EXPECT_EQ(driver->movePtz(dome, 0, 0, 0), 0);
    EXPECT_EQ(recorder.take(), (Frames{frames::PAN_STOP}));
    // The pan has already been stopped, so a second idle move has nothing to send.
    EXPECT_EQ(driver->movePtz(dome, 0, 0, 0), 0);
    EXPECT_EQ(recorder.take(), Frames{});
}

TEST_F(HostSession, MotionWorkedExamples) {
    void* dome = open(kAddress1);
    ::testing::internal::CaptureStdout();
    // A new instance sends both stops on its first idle move, although it has started no motion.
    driver->movePtz(dome, 0, 0, 0);
    EXPECT_EQ(recorder.take(), (Frames{frames::PAN_STOP, frames::TILT_STOP}));
    driver->movePtz(dome, 5000, 0, 0);
    // A reversal takes two frames, a stop and then the new direction.
    driver->movePtz(dome, -5000, 0, 0);
    driver->movePtz(dome, 0, 0, 0);
    driver->movePtz(dome, 0, 3000, 0);
    driver->movePtz(dome, 0, 3000, 0);
    // Tilt is still running, so this call only stops it; zoom starts with the next call.
    driver->movePtz(dome, 0, 0, 1);
    driver->movePtz(dome, 0, 0, 1);
    driver->movePtz(dome, 0, 0, 1);
    driver->movePtz(dome, 0, 0, 0);
    // Pan is served first and no zoom frame goes out, yet the idle move that follows sends a stop
    // for each.
    driver->movePtz(dome, 5000, 0, 1);
    driver->movePtz(dome, 0, 0, 0);
    // Five lines for the five calls that start or repeat a pan or tilt; stops and zoom print
    // nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Pan\nPan\nTilt\nTilt\nPan\n");
    using namespace frames;
    // The eleven calls since the last drain give these 13 frames in order. The tilt demand 3000 is
    // entry 29 of the speed table.
    EXPECT_EQ(recorder.take(), (Frames{
                                   PAN_EAST_49,
                                   PAN_STOP,  // reversal
                                   PAN_WEST_49,
                                   PAN_STOP,  // released
                                   TILT_NORTH_29,
                                   TILT_NORTH_29,  // repeated
                                   TILT_STOP,      // tilt ends: no zoom yet
                                   ZOOM_PLUS, ZOOM_PLUS, ZOOM_STOP,
                                   PAN_EAST_49,  // pan wins over zoom
                                   PAN_STOP,
                                   ZOOM_STOP,  // then zoom's
                               }));
}

TEST_F(HostSession, CommandWorkedExamples) {
    // Address 12 is the 0x0C that opens every frame below.
    void* dome = open("<p><parameter name='address'>12</parameter></p>");
    struct Case {
        std::int32_t command;
        std::int32_t value;
        std::int32_t result;
        Frames frames;
    };
    // The values cover the edges: presets 0 and 8 lie just outside the range of command 102, and
    // the unknown numbers include the neighbours of the handled ones, such as 18 and 21 around 19
    // and 20. Result 0 does not imply a frame, as 104 and 32 show. For example 0x0C + 0xBE + 0x36
    // = 0x100.
    const Case cases[] = {
        {102, 0, -2, {}},
        {102, 8, -2, {}},
        {102, 7, 0, {{0x0C, 0xBE, 0x36}}},
        {103, 5, 0, {{0x0C, 0xB9, 0x3B}}},
        {103, 4, 0, {{0x0C, 0xAB, 0x49}}},
        {104, 0, 0, {}},
        {104, 99, 0, {}},
        {33, 0, 0, {{0x0C, 0x90, 0x64}, {0x0C, 0x91, 0x63}, {0x0C, 0x92, 0x62}}},
        {32, 0, 0, {}},
        {19, -7, 0, {{0x0C, 0x88, 0x6C}}},
        {20, -7, 0, {{0x0C, 0x90, 0x64}}},
        {0, 0, -1, {}},
        {18, 0, -1, {}},
        {21, 0, -1, {}},
        {31, 0, -1, {}},
        {34, 0, -1, {}},
        {101, 0, -1, {}},
        {105, 0, -1, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(driver->execute(dome, c.command, c.value), c.result) << c.command;
        EXPECT_EQ(recorder.take(), c.frames) << c.command << " " << c.value;
    }
}

TEST_F(HostSession, PanelWorkedExamples) {
    void* dome = open(kAddress1);
    // Drains after each event, so an expectation covers that event alone.
    const auto event = [&](const char* id, const char* action) {
        driver->handleEvent(dome, id, action);
        return recorder.take();
    };
    EXPECT_EQ(event("OPEN_CLOSE_MENU", "press"), Frames{});
    // The release sends nothing and does not disturb the alternation: the next press still acts as
    // the second one and sends three frames.
    EXPECT_EQ(event("OPEN_CLOSE_MENU", "release"), Frames{});
    EXPECT_EQ(event("OPEN_CLOSE_MENU", "press"),
              (Frames{{0x01, 0x90, 0x6F}, {0x01, 0x87, 0x78}, {0x01, 0x8B, 0x74}}));
    EXPECT_EQ(event("NORTH", "press"), (Frames{{0x01, 0x84, 0x7B}}));
    EXPECT_EQ(event("TOGGLE", "press"), Frames{});
    // With TOGGLE held, NORTH sends two frames in place of its usual 0x84; the release below
    // brings 0x84 back.
    EXPECT_EQ(event("NORTH", "press"), (Frames{{0x01, 0x8A, 0x75}, {0x01, 0x8C, 0x73}}));
    EXPECT_EQ(event("SOUTH", "press"), (Frames{{0x01, 0x8B, 0x74}, {0x01, 0x8C, 0x73}}));
    EXPECT_EQ(event("TOGGLE", "release"), Frames{});
    EXPECT_EQ(event("NORTH", "press"), (Frames{{0x01, 0x84, 0x7B}}));
    // Arrows act on press only.
    EXPECT_EQ(event("WEST", "release"), Frames{});
    // Both the element and the action must match in exact case.
    EXPECT_EQ(event("north", "press"), Frames{});
    EXPECT_EQ(event("NORTH", "Press"), Frames{});
    EXPECT_EQ(event("OK", "press"), (Frames{{0x01, 0x88, 0x77}}));
}

TEST_F(HostSession, AddressesFromTheParameterText) {
    struct Case {
        const char* parameters;
        std::uint8_t address_byte;
    };
    // Null and empty text give address 1. When the parameter appears twice the last one wins. Only
    // the low byte of a number is kept, so -1 becomes 0xFF and 256 becomes 0x00, and text that is
    // not a number gives 0.
    const Case cases[] = {
        {nullptr, 0x01},
        {"", 0x01},
        {"<parameter name='address'>5</parameter>", 0x05},  // at the very first character
        {"<parameters><parameter name=\"address\" >10</parameter></parameters>", 0x0A},
        {" <parameter name='address'>5</parameter><parameter name='address'>6</parameter>", 0x06},
        {"<p><parameter name='address'>-1</parameter></p>", 0xFF},
        {"<p><parameter name='address'>256</parameter></p>", 0x00},
        {"<p><parameter name='address'>letters</parameter></p>", 0x00},
    };
    for (const auto& c : cases) {
        void* dome = open(c.parameters);
        // A WEST press is a handy probe: it sends exactly one frame, whose first byte is the
        // address.
        driver->handleEvent(dome, "WEST", "press");
        const Frames frames = recorder.take();
        // Must stop the test on a mismatch, because the next line reads frames[0].
        ASSERT_EQ(frames.size(), 1U);
        EXPECT_EQ(frames[0][0], c.address_byte) << (c.parameters ? c.parameters : "(null)");
    }
}

TEST_F(HostSession, InstancesAreIndependent) {
    FrameRecorder second;
    void* one = open(kAddress1);
    // Calls init directly because this instance needs its own recorder as context. That recorder
    // must outlive the instance, hence the explicit release at the end of the test.
    void* two = driver->init(&second, nullptr, "<p><parameter name='address'>2</parameter></p>",
                             &FrameRecorder::send, nullptr);
    ASSERT_NE(two, nullptr);
    driver->handleEvent(one, "OPEN_CLOSE_MENU", "press");
    driver->handleEvent(two, "OPEN_CLOSE_MENU", "press");
    driver->handleEvent(two, "OPEN_CLOSE_MENU", "press");
    driver->execute(one, 102, 1);
    // The frame of the first instance carries address 1 and reaches only its own recorder; the
    // three from the second carry address 2.
    EXPECT_EQ(recorder.take(), (Frames{{0x01, 0xB4, 0x4B}}));
    EXPECT_EQ(second.take(), (Frames{{0x02, 0x90, 0x6E}, {0x02, 0x87, 0x77}, {0x02, 0x8B, 0x73}}));
    driver->release(two);
}

TEST_F(HostSession, NullInputsNeverCrashTheHost) {
    EXPECT_EQ(driver->movePtz(nullptr, 5000, 5000, 1), 0);
    // The result is -1 even for a valid command and preset, since there is no instance to carry it
    // out.
    EXPECT_EQ(driver->execute(nullptr, 102, 1), -1);
    EXPECT_EQ(driver->execute(nullptr, 19, 1), -1);
    driver->handleEvent(nullptr, "OK", "press");
    driver->release(nullptr);

    void* dome = open(kAddress1);
    driver->handleEvent(dome, nullptr, "press");
    driver->handleEvent(dome, "OK", nullptr);
    EXPECT_EQ(recorder.take(), Frames{});

    // With no send function the instance works and hands its frames to no one.
    void* silent = driver->init(&recorder, nullptr, kAddress1, nullptr, nullptr);
    // The recorder is still passed as context here, but without a send function nothing can reach
    // it.
    ASSERT_NE(silent, nullptr);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(driver->movePtz(silent, -5000, 0, 0), 0);
    // The printed line shows that the motion is still processed; only the hand-over of the frame
    // is skipped.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Pan\n");
    // Range checks give the same results with or without a receiver.
    EXPECT_EQ(driver->execute(silent, 102, 9), -2);
    EXPECT_EQ(driver->execute(silent, 103, 1), 0);
    driver->handleEvent(silent, "OK", "press");
    driver->release(silent);
    EXPECT_EQ(recorder.take(), Frames{});
}

}  // namespace
}  // namespace speed_dome::testing
