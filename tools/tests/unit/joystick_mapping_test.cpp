// SPDX-License-Identifier: Apache-2.0
// A joystick's mapping: the file the page exports, read with its faults
// named by line and key, and a stick's events turned into demands.

#include "host/joystick_mapping.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "mapping_cases.hpp"
#include "test_support/expected_table.hpp"

namespace domectl {
namespace {

// The good mapping two tests share. Pan is plain, tilt is inverted and zoom is null, so the events
// test can check a bound, a turned and an unbound axis with one text. The second button leaves out
// its value.
const char GOOD[] = R"({"device": "Test stick",
 "dead_zone": 0.1, "curve": 1,
 "axes": {"pan": {"axis": 0, "invert": false}, "tilt": {"axis": 1, "invert": true},
          "zoom": null},
 "buttons": [{"button": 0, "function": "preset_a", "value": 3, "target": ""},
             {"button": 12, "function": "panel", "target": "NORTH"}]})";

TEST(JoystickMapping, ReadsWhatThePageExports) {
    const JoystickMapping mapping = read_mapping(GOOD, "mine.json");
    EXPECT_EQ(mapping.name, "mine.json");
    EXPECT_EQ(mapping.dead_zone, 0.1);
    EXPECT_EQ(mapping.curve, 1.0);
    EXPECT_EQ(mapping.pan, (AxisBinding{0, false}));
    EXPECT_EQ(mapping.tilt, (AxisBinding{1, true}));
    EXPECT_FALSE(mapping.zoom);
    // The panel button gave no value, and it reads as 0.
    EXPECT_EQ(mapping.buttons, (std::vector<ButtonBinding>{{0, Function::preset_a, 3, ""},
                                                           {12, Function::panel, 0, "NORTH"}}));
}

// The message is only the start of the expected error, so a case can stop at "not JSON: " and
// leave out the JSON library's own words after it.
struct BadCase {
    const char* text;
    const char* message;
};

const BadCase BAD_CASES[] = {
    {"{\"dead_zone\": 0.1,\n \"curve\": 1,\n \"axes\": {},\n \"buttons\": [\n"
     "  {\"button\": 0, \"function\": \"preset_a\", \"value\": 1},\n  {\"button\": 1,\n   "
     "\"function\": "
     "\"launch\"}]}",
     "line 7: buttons[1].function: no function \"launch\" (steer, speed, zoom, stop, focus, iris, "
     "preset_a, preset_b, panel, toggle, limit, help, dome, quit)"},
    {"{\"dead_zone\": 0.1, \"curve\": 1,\n \"axes\": {\"twist\": {\"axis\": 2, \"invert\": "
     "false}},\n"
     " \"buttons\": []}",
     "line 2: axes.twist: pan, tilt or zoom"},
    {"{\"dead_zone\": 0.1, \"curve\": 1, \"axes\": {\n \"pan\": {\"axis\": -1, \"invert\": "
     "false}},\n"
     " \"buttons\": []}",
     "line 2: axes.pan.axis: a whole number from 0 to 255"},
    {"{\"dead_zone\": 1.5, \"curve\": 1, \"axes\": {}, \"buttons\": []}",
     "line 1: dead_zone: a number from 0 to 0.9"},
    {"{\"dead_zone\": 0.1,\n\"axes\": {}, \"buttons\": []}",
     "line 1: curve: missing; a number from 0.2 to 5"},
    {"{\"dead_zone\": 0.1, \"curve\": 1, \"axes\": {}, \"buttons\": [],\n\n \"dedzone\": 3}",
     "line 3: dedzone: no such key"},
    {"{\"dead_zone\": 0.1, \"curve\": 1, \"axes\": {},\n \"buttons\": [\n  7]}",
     "line 3: buttons[0]: an object with button and function"},
    {"{\"dead_zone\": 0.1,\n \"curve\": 1\n \"axes\": {}}", "line 3: mapping: not JSON: "},
    {"[1, 2]", "line 1: mapping: an object, as the page exports it"},
    // Past a double: the parser's range error, not its syntax error.
    {"{\"dead_zone\": 0.1,\n \"curve\": 1e999}", "line 2: mapping: not JSON: number overflow"},
};

TEST(JoystickMapping, AFaultIsNamedByItsLineAndKey) {
    for (const BadCase& c : BAD_CASES) {
        SCOPED_TRACE(c.text);
        try {
            read_mapping(c.text, "bad.json");
            // Reached only when the text was accepted. Without it a bad file that reads without an
            // error would pass the test.
            ADD_FAILURE() << "read";
        } catch (const MappingError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with(c.message)) << error.what();
        }
    }
}

// The table the page is checked against too: the same files refused with
// the same words, the same read the same.
TEST(JoystickMapping, TheCasesOfThePageAndTheConsole) {
    const nlohmann::json cases = nlohmann::json::parse(MAPPING_CASES);
    for (const nlohmann::json& c : cases["refused"]) {
        SCOPED_TRACE(c["text"].get<std::string>());
        try {
            read_mapping(c["text"].get<std::string>(), "bad.json");
            ADD_FAILURE() << "read";
        } catch (const MappingError& error) {
            // Here the whole message has to match, not just its start as in the table above.
            EXPECT_EQ(error.what(), c["error"].get<std::string>());
        }
    }
    for (const nlohmann::json& c : cases["accepted"]) {
        const JoystickMapping mapping = read_mapping(c["text"].get<std::string>(), "good.json");
        // The mapping is written out again and compared as parsed JSON, so spacing and the order
        // of keys make no difference.
        EXPECT_EQ(nlohmann::json::parse(mapping_text(mapping)), c["mapping"]);
    }
}

TEST(JoystickMapping, AStickPastTheDeadZoneAlwaysMoves) {
    for (const auto& c : speed_dome::testing::STICK_DEMANDS) {
        EXPECT_EQ(stick_demand(c.position, c.dead_zone, c.curve, c.top), c.demand)
            << c.position << " " << c.dead_zone << " " << c.curve << " " << c.top;
    }
}

TEST(JoystickMapping, TheDeadZoneAndTheCurve) {
    struct Case {
        double position, dead_zone, curve, expected;
    };
    // What is left past the dead zone is stretched to the full range, raised to the curve and
    // given its sign back. For -0.55 with a dead zone of 0.1 that is 0.45 / 0.9 = 0.5, so -0.5;
    // with curve 2 the same 0.5 becomes 0.25. The edge of the zone still gives 0, and -1.2 is held
    // at -1.
    for (const Case& c : {Case{0.05, 0.1, 1, 0}, Case{0.1, 0.1, 1, 0}, Case{-0.55, 0.1, 1, -0.5},
                          Case{1, 0.1, 1, 1}, Case{-1.2, 0.1, 1, -1}, Case{0.55, 0.1, 2, 0.25},
                          Case{0.5, 0, 3, 0.125}}) {
        EXPECT_DOUBLE_EQ(shaped(c.position, c.dead_zone, c.curve), c.expected)
            << c.position << " " << c.dead_zone << " " << c.curve;
    }
}

TEST(JoystickMapping, EventsBecomeDemandsAndPresses) {
    const JoystickMapping mapping = read_mapping(GOOD, "mine.json");
    JoystickState state;
    EXPECT_EQ(state.demand(mapping, 10000), (Demand{0, 0, 0}));
    // An axis event only changes the remembered position; the list returned is for buttons. This
    // one puts pan at its full negative end.
    EXPECT_TRUE(state.take({true, 0, -32767}, mapping).empty());
    // Pushed forward is negative on the device: tilt is inverted to north.
    state.take({true, 1, -16384}, mapping);
    // Tilt is 16384 / 32767 = 0.50002, less the dead zone 0.40002, over 0.9 it is 0.44446, and of
    // 10000 that rounds to 4445.
    EXPECT_EQ(state.demand(mapping, 10000), (Demand{-10000, 4445, 0}));
    EXPECT_EQ(state.demand(mapping, 5000), (Demand{-5000, 2222, 0})) << "the speed limit";
    state.take({true, 2, 32767}, mapping);
    EXPECT_EQ(state.demand(mapping, 10000).zoom, 0) << "zoom is not bound";
    // Just past the dead zone of 0.1 (0.107): the slowest speed that moves.
    state.take({true, 1, 0}, mapping);
    state.take({true, 0, 3500}, mapping);
    // 3500 / 32767 is 0.1068, which shapes to 0.0076 and would be a speed of 76; it is raised to
    // 200.
    EXPECT_EQ(state.demand(mapping, 10000), (Demand{200, 0, 0})) << "not speed 0";

    const auto presses = state.take({false, 0, 1}, mapping);
    ASSERT_EQ(presses.size(), 1U);
    EXPECT_EQ(presses[0].binding->function, Function::preset_a);
    EXPECT_TRUE(presses[0].down);
    EXPECT_TRUE(state.take({false, 0, 1}, mapping).empty()) << "held, not pressed again";
    // Letting go is reported as well, with down false. Only a button whose state changed and that
    // has a binding gives an entry.
    EXPECT_FALSE(state.take({false, 0, 0}, mapping)[0].down);
    EXPECT_TRUE(state.take({false, 5, 1}, mapping).empty()) << "an unbound button";
}

}  // namespace
}  // namespace domectl
