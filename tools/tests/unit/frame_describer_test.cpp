// SPDX-License-Identifier: Apache-2.0
// What a frame means, as domectl prints it.

#include "frames/frame_describer.hpp"

#include <gtest/gtest.h>

namespace domectl {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Goes through whole output lines, spacing included. A line starts with the frame's bytes in hex
// and two spaces, then gives the address in decimal and the meaning.
TEST(FrameDescriber, ListsEveryKindOfFrame) {
    struct Case {
        Bytes frame;
        const char* line;
    };
    // A code or direction without a name and a speed above 99 are still described, and a wrong
    // checksum adds a note after the usual text instead of replacing it. The expected value is
    // what brings the sum to a multiple of 256: 0x01 + 0x83 is 0x84, so 7C. Length is judged apart
    // from the checksum: 01 C0 3F sums to 0x100 but is too short for a speed frame. The empty
    // frame has no hex, so its line begins with the two separating spaces.
    const Case cases[] = {
        {{0x01, 0xC0, 0x81, 0x31, 0x8D}, "01 C0 81 31 8D  address 1  PAN_WEST speed 49"},
        {{0x01, 0xC0, 0x82, 0x63, 0x5A}, "01 C0 82 63 5A  address 1  PAN_EAST speed 99"},
        {{0x01, 0xC0, 0x84, 0x1D, 0x9E}, "01 C0 84 1D 9E  address 1  TILT_NORTH speed 29"},
        {{0x05, 0xC0, 0x85, 0x00, 0xB6}, "05 C0 85 00 B6  address 5  TILT_SOUTH speed 0"},
        {{0x01, 0x83, 0x7C}, "01 83 7C  address 1  PAN_STOP"},
        {{0x01, 0x86, 0x79}, "01 86 79  address 1  TILT_STOP"},
        {{0x01, 0x87, 0x78}, "01 87 78  address 1  FOCUS_PLUS"},
        {{0x01, 0x88, 0x77}, "01 88 77  address 1  FOCUS_MINUS"},
        {{0x01, 0x89, 0x76}, "01 89 76  address 1  FOCUS_STOP"},
        {{0x01, 0x8A, 0x75}, "01 8A 75  address 1  ZOOM_PLUS"},
        {{0x01, 0x8B, 0x74}, "01 8B 74  address 1  ZOOM_MINUS"},
        {{0x01, 0x8C, 0x73}, "01 8C 73  address 1  ZOOM_STOP"},
        {{0x01, 0x90, 0x6F}, "01 90 6F  address 1  IRIS_MINUS"},
        {{0x01, 0x91, 0x6E}, "01 91 6E  address 1  IRIS_PLUS"},
        {{0x01, 0x92, 0x6D}, "01 92 6D  address 1  IRIS_STOP"},
        {{0x01, 0x81, 0x7E}, "01 81 7E  address 1  PAN_WEST"},
        {{0x01, 0xB4, 0x4B}, "01 B4 4B  address 1  PRESET_TABLE_A preset 1"},
        {{0x01, 0xB7, 0x48}, "01 B7 48  address 1  PRESET_TABLE_A preset 4"},
        {{0x01, 0xBC, 0x43}, "01 BC 43  address 1  PRESET_TABLE_A preset 5"},
        {{0x01, 0xBE, 0x41}, "01 BE 41  address 1  PRESET_TABLE_A preset 7"},
        {{0x01, 0xA8, 0x57}, "01 A8 57  address 1  PRESET_TABLE_B preset 1"},
        {{0x01, 0xAB, 0x54}, "01 AB 54  address 1  PRESET_TABLE_B preset 4"},
        {{0x01, 0xB9, 0x46}, "01 B9 46  address 1  PRESET_TABLE_B preset 5"},
        {{0x01, 0xBB, 0x44}, "01 BB 44  address 1  PRESET_TABLE_B preset 7"},
        {{0x00, 0x83, 0x7D}, "00 83 7D  address 0  PAN_STOP"},
        {{0xFF, 0x83, 0x7E}, "FF 83 7E  address 255  PAN_STOP"},
        // The gaps in the preset tables are no presets.
        {{0x01, 0xB8, 0x47}, "01 B8 47  address 1  unknown code 0xB8"},
        {{0x01, 0xAC, 0x53}, "01 AC 53  address 1  unknown code 0xAC"},
        {{0x00, 0x00, 0x00}, "00 00 00  address 0  unknown code 0x00"},
        {{0x01, 0xC0, 0x83, 0x31, 0x8B},
         "01 C0 83 31 8B  address 1  unknown direction 0x83 speed 49"},
        {{0x01, 0xC0, 0x81, 0x64, 0x5A},
         "01 C0 81 64 5A  address 1  PAN_WEST speed 100 (above 99)"},
        {{0x01, 0x83, 0x7D}, "01 83 7D  address 1  PAN_STOP  bad checksum, expected 7C"},
        {{0x01, 0xC0, 0x81, 0x31, 0x00},
         "01 C0 81 31 00  address 1  PAN_WEST speed 49  bad checksum, expected 8D"},
        {{0x01, 0xC0, 0x3F}, "01 C0 3F  not a frame (3 bytes)"},
        {{0x01, 0x83, 0x7C, 0x00}, "01 83 7C 00  not a frame (4 bytes)"},
        {{}, "  not a frame (0 bytes)"},
    };
    for (const Case& c : cases) {
        // The rows have no names; the line in the failure message begins with the frame's hex,
        // which tells them apart.
        EXPECT_EQ(frame_line(c.frame), c.line);
    }
}

// The name alone, without the preset number that frame_line adds: 0xBD and 0xBA, the sixth presets
// of their tables, give just the table's name. A code without a name gives an empty optional, and
// the wording "unknown code" is left to the line.
TEST(FrameDescriber, NamesTheCodes) {
    EXPECT_EQ(code_name(0x83), "PAN_STOP");
    EXPECT_EQ(code_name(0x92), "IRIS_STOP");
    EXPECT_EQ(code_name(0xBD), "PRESET_TABLE_A");
    EXPECT_EQ(code_name(0xBA), "PRESET_TABLE_B");
    EXPECT_EQ(code_name(0xC0), std::nullopt) << "the speed prefix is no command";
    // The code right after ZOOM_STOP, 0x8C: the named codes do not run on without gaps.
    EXPECT_EQ(code_name(0x8D), std::nullopt);
}

// 0x0A shows that the leading zero is kept. No bytes give an empty string with no stray space,
// which the line for an empty frame builds on.
TEST(FrameDescriber, HexIsUpperCaseWithSingleSpaces) {
    EXPECT_EQ(hex_bytes(Bytes{0x0A, 0xff, 0x00}), "0A FF 00");
    EXPECT_EQ(hex_bytes(Bytes{}), "");
}

// The offset is the caller's and is printed in decimal; the count comes from the bytes, with
// "byte" for one and "bytes" for two.
TEST(FrameDescriber, StrayBytesAreCountedFromTheirOffset) {
    EXPECT_EQ(stray_line(Bytes{0xFF}, 0), "FF  offset 0: 1 byte in no frame");
    EXPECT_EQ(stray_line(Bytes{0x13, 0x37}, 4096), "13 37  offset 4096: 2 bytes in no frame");
}

}  // namespace
}  // namespace domectl
