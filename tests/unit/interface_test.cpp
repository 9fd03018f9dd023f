#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "control/panel.hpp"
#include "interface/capabilities.hpp"
#include "interface/instance.hpp"
#include "support/frame_recorder.hpp"

namespace speed_dome {
namespace {

TEST(Capabilities, DocumentIsTheExactText) {
    const std::string_view document = CAPABILITIES;
    EXPECT_EQ(document.size(), 737U);
    EXPECT_TRUE(
        document.starts_with("<caps><presetRange>1-7</presetRange><supports ptz='1' "
                             "focus='manual' iris='manual'/>"));
    EXPECT_TRUE(
        document.ends_with("<interface><type>RS485</type><settings>4800,8N1</settings>"
                           "</interface></caps>"));
    EXPECT_NE(document.find("<parameter name='address'>1</parameter>"), std::string_view::npos);
    EXPECT_NE(document.find("id='TOGGLE' icon='Stop' pos='0,64' label='Toggle' checked='0'"),
              std::string_view::npos);
    EXPECT_EQ(document.find_first_of("\n\r\t"), std::string_view::npos);
    EXPECT_EQ(document.find("> "), std::string_view::npos);
    EXPECT_EQ(document.find(" <"), std::string_view::npos);
}

TEST(Capabilities, DeclaresEveryPanelIdTheDriverHandles) {
    const std::string_view document = CAPABILITIES;
    for (const char* id :
         {ID_OPEN_CLOSE_MENU, ID_OK, ID_NORTH, ID_SOUTH, ID_WEST, ID_EAST, ID_TOGGLE}) {
        EXPECT_NE(document.find("id='" + std::string(id) + "'"), std::string_view::npos) << id;
    }
}

TEST(Capabilities, ModelListHasTwoNamesThenNull) {
    EXPECT_STREQ(MODEL_LIST[0], "Sensormatic SpeedDome Ultra");
    EXPECT_STREQ(MODEL_LIST[1], "American Dynamics SpeedDome Ultra");
    EXPECT_EQ(MODEL_LIST[2], nullptr);
}

TEST(Instance, StartsWithItsInitialValuesAndSendsNothing) {
    testing::FrameRecorder recorder;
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
    EXPECT_TRUE(recorder.frames.empty());
}

TEST(Instance, DefaultsToAddressOne) {
    for (const char* text : {static_cast<const char*>(nullptr), "", "no elements"}) {
        DriverInstance* instance = create_instance(nullptr, text, nullptr);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->address, 1) << (text ? text : "(null)");
        release_instance(instance);
    }
    release_instance(nullptr);  // accepted, does nothing
}

}  // namespace
}  // namespace speed_dome
