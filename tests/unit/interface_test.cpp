// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "control/panel.hpp"
#include "interface/capabilities.hpp"
#include "interface/instance.hpp"
#include "support/frame_recorder.hpp"
#include "test_support/expected_table.hpp"

namespace speed_dome {
namespace {

// Holds the driver's constant texts and the creation of an instance to what a host relies on. The
// capabilities document is compared whole, then searched for the ids the panel code uses, so that
// the two cannot drift apart. The instance tests create one from a parameter text, read its fields
// directly and release it again.
TEST(Capabilities, DocumentIsTheExactText) {
    EXPECT_EQ(std::string_view(CAPABILITIES), testing::EXPECTED_CAPABILITIES);
}

TEST(Capabilities, DeclaresEveryPanelIdTheDriverHandles) {
    const std::string_view document = CAPABILITIES;
    for (const char* id :
         {SPEED_DOME_ELEMENT_OPEN_CLOSE_MENU, SPEED_DOME_ELEMENT_OK, SPEED_DOME_ELEMENT_NORTH,
          SPEED_DOME_ELEMENT_SOUTH, SPEED_DOME_ELEMENT_WEST, SPEED_DOME_ELEMENT_EAST,
          SPEED_DOME_ELEMENT_TOGGLE}) {
        // The search includes the attribute name and both quotes, because a bare OK would also be
        // found in icon='OK' or label='OK'.
        EXPECT_NE(document.find("id='" + std::string(id) + "'"), std::string_view::npos) << id;
    }
}

TEST(Capabilities, ModelListHasTwoNamesThenNull) {
    EXPECT_STREQ(MODEL_LIST[0], testing::EXPECTED_MODELS[0]);
    EXPECT_STREQ(MODEL_LIST[1], testing::EXPECTED_MODELS[1]);
    // The null entry marks the end for a reader that walks the list without a count.
    EXPECT_EQ(MODEL_LIST[2], nullptr);
}

TEST(Instance, StartsWithItsInitialValuesAndSendsNothing) {
    testing::FrameRecorder recorder;
    // The address -1 shows that a negative value is stored as it is, neither refused nor replaced
    // by the default of 1.
    DriverInstance* instance =
        create_instance(&recorder, "<p><parameter name='address'>-1</parameter></p>",
                        &testing::FrameRecorder::send);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->context, &recorder);
    EXPECT_EQ(instance->send, &testing::FrameRecorder::send);
    EXPECT_EQ(instance->address, -1);
    EXPECT_EQ(instance->lastPan, 0);
    EXPECT_EQ(instance->lastTilt, 0);
    EXPECT_EQ(instance->lastZoom, 0);
    EXPECT_FALSE(instance->menuFlag);
    EXPECT_FALSE(instance->zoomMode);
    EXPECT_EQ(instance->lastPanCode, 0);
    EXPECT_EQ(instance->lastTiltCode, 0);
    release_instance(instance);
    // Checked after the release, so a frame sent by either creating or releasing would fail here.
    EXPECT_TRUE(recorder.frames.empty());
}

TEST(Instance, DefaultsToAddressOne) {
    for (const char* text : {static_cast<const char*>(nullptr), "", "no elements"}) {
        // A null context and a null send function are accepted at creation.
        DriverInstance* instance = create_instance(nullptr, text, nullptr);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->address, 1) << (text ? text : "(null)");
        release_instance(instance);
    }
    release_instance(nullptr);  // accepted, does nothing
}

}  // namespace
}  // namespace speed_dome
