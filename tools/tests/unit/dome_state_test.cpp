// SPDX-License-Identifier: Apache-2.0
// What a dome makes of the frames: literal frames in, change lines out.

#include "frames/dome_state.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace domectl {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// One row of the table: the frames go into one model in the order given, and expected holds the
// lines of the whole row in the order they come out, not one line per frame. A frame that changes
// nothing adds no line, so expected may be shorter than frames; a frame that ends a menu key
// sequence may add two. The text in what names the row when it fails.
struct Case {
    const char* what;
    std::vector<Bytes> frames;
    Lines expected;
};

// Except in the last row, the bytes of each frame sum to a multiple of 256, so a new row needs its
// last byte worked out: 0x01 + 0xC0 + 0x81 + 0x31 is 0x173, and 0x8D brings it to 0x200. Presets 1
// to 4 and 5 to 7 lie in separate runs of codes, hence BE as A 7 and B9 as B 5. In the last row 01
// C0 3F also sums to 0x100, yet it is no frame, since 0xC0 in second place calls for five bytes.
const Case CASES[] = {
    {"nothing", {}, {}},
    {"stops say so the first time only",
     {{0x01, 0x83, 0x7C}, {0x01, 0x86, 0x79}, {0x01, 0x83, 0x7C}, {0x01, 0x86, 0x79}},
     {"address 1  pan stopped", "address 1  tilt stopped"}},
    {"a repeated speed frame changes nothing; a new speed does",
     {{0x01, 0xC0, 0x81, 0x31, 0x8D},
      {0x01, 0xC0, 0x81, 0x31, 0x8D},
      {0x01, 0xC0, 0x81, 0x3B, 0x83}},
     {"address 1  pan west speed 49", "address 1  pan west speed 59"}},
    // The dome runs at 99 at most: a higher speed byte is named for what it is,
    // as decode names it.
    {"impossible speeds say so",
     {{0x01, 0xC0, 0x81, 0xC8, 0xF6}, {0x01, 0xC0, 0x84, 0x64, 0x57}},
     {"address 1  pan west speed 200 (above 99)", "address 1  tilt north speed 100 (above 99)"}},
    {"reversal through a stop",
     {{0x01, 0xC0, 0x81, 0x31, 0x8D}, {0x01, 0x83, 0x7C}, {0x01, 0xC0, 0x82, 0x63, 0x5A}},
     {"address 1  pan west speed 49", "address 1  pan stopped", "address 1  pan east speed 99"}},
    {"tilt speed frames",
     {{0x01, 0xC0, 0x84, 0x1D, 0x9E}, {0x01, 0xC0, 0x85, 0x1D, 0x9D}, {0x01, 0x86, 0x79}},
     {"address 1  tilt north speed 29", "address 1  tilt south speed 29",
      "address 1  tilt stopped"}},
    {"a panel key moves without a speed",
     {{0x01, 0xC0, 0x82, 0x63, 0x5A},
      {0x01, 0x82, 0x7D},
      {0x01, 0x84, 0x7B},
      {0x01, 0x85, 0x7A},
      {0x01, 0x81, 0x7E}},
     {"address 1  pan east speed 99", "address 1  pan east", "address 1  tilt north",
      "address 1  tilt south", "address 1  pan west"}},
    {"zoom, focus and iris",
     {{0x01, 0x8A, 0x75},
      {0x01, 0x8A, 0x75},
      {0x01, 0x8B, 0x74},
      {0x01, 0x8C, 0x73},
      {0x01, 0x87, 0x78},
      {0x01, 0x88, 0x77},
      {0x01, 0x89, 0x76},
      {0x01, 0x91, 0x6E},
      {0x01, 0x92, 0x6D}},
     {"address 1  zoom plus", "address 1  zoom minus", "address 1  zoom stopped",
      "address 1  focus plus", "address 1  focus minus", "address 1  focus stopped",
      "address 1  iris plus", "address 1  iris stopped"}},
    {"presets of both tables, the ends and past the jump",
     {{0x01, 0xB4, 0x4B},
      {0x01, 0xB4, 0x4B},
      {0x01, 0xBE, 0x41},
      {0x01, 0xA8, 0x57},
      {0x01, 0xBB, 0x44},
      {0x01, 0xB9, 0x46}},
     {"address 1  preset A 1 (B4)", "address 1  preset A 7 (BE)", "address 1  preset B 1 (A8)",
      "address 1  preset B 7 (BB)", "address 1  preset B 5 (B9)"}},
    {"the menu key sequence",
     {{0x01, 0x90, 0x6F}, {0x01, 0x87, 0x78}, {0x01, 0x8B, 0x74}},
     {"address 1  iris minus", "address 1  focus plus", "address 1  zoom minus",
      "address 1  menu key sequence 1"}},
    {"the menu key twice, the second after a stray IRIS_MINUS",
     {{0x01, 0x90, 0x6F},
      {0x01, 0x87, 0x78},
      {0x01, 0x8B, 0x74},
      {0x01, 0x90, 0x6F},
      {0x01, 0x90, 0x6F},
      {0x01, 0x87, 0x78},
      {0x01, 0x8B, 0x74}},
     {"address 1  iris minus", "address 1  focus plus", "address 1  zoom minus",
      "address 1  menu key sequence 1", "address 1  menu key sequence 2"}},
    {"a frame between the three codes breaks the sequence",
     {{0x01, 0x90, 0x6F}, {0x01, 0x83, 0x7C}, {0x01, 0x87, 0x78}, {0x01, 0x8B, 0x74}},
     {"address 1  iris minus", "address 1  pan stopped", "address 1  focus plus",
      "address 1  zoom minus"}},
    {"so does a speed frame",
     {{0x01, 0x90, 0x6F}, {0x01, 0x87, 0x78}, {0x01, 0xC0, 0x81, 0x31, 0x8D}, {0x01, 0x8B, 0x74}},
     {"address 1  iris minus", "address 1  focus plus", "address 1  pan west speed 49",
      "address 1  zoom minus"}},
    {"a speed frame after the first code breaks it too",
     {{0x01, 0x90, 0x6F}, {0x01, 0xC0, 0x81, 0x31, 0x8D}, {0x01, 0x87, 0x78}, {0x01, 0x8B, 0x74}},
     {"address 1  iris minus", "address 1  pan west speed 49", "address 1  focus plus",
      "address 1  zoom minus"}},
    {"the iris sequence is not the menu key",
     {{0x01, 0x90, 0x6F}, {0x01, 0x91, 0x6E}, {0x01, 0x92, 0x6D}},
     {"address 1  iris minus", "address 1  iris plus", "address 1  iris stopped"}},
    {"another address in between does not break a dome's sequence",
     {{0x01, 0x90, 0x6F}, {0x02, 0x83, 0x7B}, {0x01, 0x87, 0x78}, {0x01, 0x8B, 0x74}},
     {"address 1  iris minus", "address 2  pan stopped", "address 1  focus plus",
      "address 1  zoom minus", "address 1  menu key sequence 1"}},
    {"each address has its own state",
     {{0x01, 0x83, 0x7C}, {0x02, 0x83, 0x7B}, {0xFF, 0x83, 0x7E}, {0x01, 0x83, 0x7C}},
     {"address 1  pan stopped", "address 2  pan stopped", "address 255  pan stopped"}},
    {"codes a dome has no use for",
     {{0x01, 0x00, 0xFF}, {0x01, 0xB8, 0x47}, {0x01, 0xC0, 0x83, 0x10, 0xAC}},
     {"address 1  ignored: unknown code 0x00", "address 1  ignored: unknown code 0xB8",
      "address 1  ignored: speed frame with unknown direction 0x83"}},
    {"an unknown code breaks the menu sequence",
     {{0x01, 0x90, 0x6F}, {0x01, 0x00, 0xFF}, {0x01, 0x87, 0x78}, {0x01, 0x8B, 0x74}},
     {"address 1  iris minus", "address 1  ignored: unknown code 0x00", "address 1  focus plus",
      "address 1  zoom minus"}},
    {"not a frame at all",
     {{0x01, 0xC0, 0x3F}, {}},
     {"ignored: not a frame (3 bytes)", "ignored: not a frame (0 bytes)"}},
};

// Lines tell of changes, with the menu key as the exception: it is an event and is reported each
// time it completes. In the row with the key pressed twice, the second 90, 87, 8B finds iris,
// focus and zoom already as they should be, so its only line is "menu key sequence 2". The doubled
// 90 there starts the sequence afresh instead of breaking it.
TEST(DomeModel, ReportsEachChangeOfState) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        // Made anew for each row: a model kept across rows would swallow "pan stopped" where an
        // earlier row had already stopped the pan, and would go on counting menu sequences instead
        // of starting at 1.
        DomeModel model;
        Lines lines;
        for (const Bytes& frame : c.frames) {
            // A frame can yield no line, as a repeated stop does, or two: the closing 8B gives
            // "zoom minus" first and then the menu key line. Gathering them all flat keeps that
            // order under test.
            for (std::string& line : model.apply(frame)) {
                lines.push_back(std::move(line));
            }
        }
        // Compares the whole list, so a surplus line fails as surely as a missing one. A failure
        // does not stop the loop, and the remaining rows still run.
        EXPECT_EQ(lines, c.expected);
    }
}

// Looks at what the model holds after a run of frames, where the table above looks only at the
// lines it reports.
TEST(DomeModel, KeepsTheStateOfEachAddress) {
    DomeModel model;
    EXPECT_EQ(model.state(1), nullptr);
    // Asked after the lookup of address 1, so it also shows that looking up an address nobody has
    // sent to does not add it.
    EXPECT_TRUE(model.addresses().empty());

    // Seven frames for address 1, then one for address 2. Zoom goes to plus and later to minus, so
    // only the latest movement may remain. 90, 87 and 8B stand next to each other because any
    // other frame for address 1 between them would break the menu sequence.
    const std::vector<Bytes> frames = {{0x01, 0xC0, 0x81, 0x31, 0x8D},
                                       {0x01, 0x86, 0x79},
                                       {0x01, 0x8A, 0x75},
                                       {0x01, 0x90, 0x6F},
                                       {0x01, 0x87, 0x78},
                                       {0x01, 0x8B, 0x74},
                                       {0x01, 0xB6, 0x49},
                                       {0x02, 0xC0, 0x82, 0x63, 0x59}};
    for (const Bytes& frame : frames) {
        model.apply(frame);
    }
    EXPECT_EQ(model.addresses(), (std::vector<std::uint8_t>{1, 2}));
    // A null here must end the test, as the next line dereferences the pointer.
    ASSERT_NE(model.state(1), nullptr);
    const DomeState& one = *model.state(1);
    EXPECT_EQ(one.pan, Movement::west);
    EXPECT_EQ(one.pan_speed, 49);
    EXPECT_EQ(one.tilt, Movement::stopped);
    // A stop carries no speed, so the field is empty rather than 0.
    EXPECT_EQ(one.tilt_speed, std::nullopt);
    EXPECT_EQ(one.zoom, Movement::minus);
    EXPECT_EQ(one.focus, Movement::plus);
    EXPECT_EQ(one.iris, Movement::minus);
    // Table A starts at 0xB4 with preset 1, which makes 0xB6 preset 3. The code itself is kept
    // beside the table and number.
    EXPECT_EQ(one.last_preset, (PresetCode{'A', 3, 0xB6}));
    EXPECT_EQ(one.menu_sequences, 1);
    // Counts the frames for this address alone; the eighth went to address 2.
    EXPECT_EQ(one.frames, 7);
    // Pan west at 49, tilt stopped, zoom minus, focus plus, iris minus, preset A 3, one menu
    // sequence. A stopped tilt is written t0, which differs from a tilt never heard of, left out
    // as for address 2 below.
    EXPECT_EQ(summarize(one), "pW49 t0 z- f+ i- A3 m1");

    ASSERT_NE(model.state(2), nullptr);
    EXPECT_EQ(summarize(*model.state(2)), "pE99") << "what is not known is left out";
    EXPECT_EQ(model.state(3), nullptr);
}

}  // namespace
}  // namespace domectl
