// SPDX-License-Identifier: Apache-2.0
#include "interface/parameters.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace speed_dome {
namespace {

// Runs the parameter-text reader against well-formed, damaged and extreme input, at each level it
// offers. read_address is checked from whole text to final number, ParameterCursor for stepping
// from element to element, match_parameter_element for one element at the start of a text, and
// parse_decimal_saturated for turning a value into a number. The tests share no state, only the
// element builder and these two limits, which are the results expected when a value leaves the
// 32-bit range.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Writes the single-quoted form and escapes nothing, so cases that need other quotes, odd spacing
// or broken tags spell out their text by hand.
std::string element(const std::string& name, const std::string& value) {
    return "<parameter name='" + name + "'>" + value + "</parameter>";
}

TEST(ReadAddress, FromTheParameterText) {
    struct Case {
        const char* why;
        std::string text;
        std::int32_t address;
    };
    const std::string a5 = element("address", "5");
    // An expected 1 means that no element was accepted, because 1 is the fallback passed below and
    // no case carries it as a value. A rejected element differs from an accepted one with a poor
    // value: "abc" is accepted and reads as 0. The length limit counts leading spaces, so 63
    // spaces and "6" make 64 characters and pass, while 64 spaces and "6" make 65 and give the
    // fallback. When several address elements are accepted, the last one counts.
    const std::vector<Case> cases = {
        {"empty text", "", 1},
        {"no element opening", "address=5", 1},
        {"inside an enclosing element", "<parameters>" + a5 + "</parameters>", 5},
        {"double quotes", "<parameters><parameter name=\"address\">5</parameter></parameters>", 5},
        {"spaces around =", "<p><parameter  name = 'address' >5</parameter></p>", 5},
        {"no space before name", "<p><parametername='address'>5</parameter></p>", 5},
        {"line breaks and tabs", "<p>\n<parameter\tname\n=\r'address'\f>5</parameter>", 5},
        {"at the very first character", a5, 5},
        {"second after a space wins", " " + a5 + " " + element("address", "9"), 9},
        {"second right after the first wins", " " + a5 + element("address", "9"), 9},
        {"first at the start, second right after", a5 + element("address", "9"), 9},
        {"other names are ignored", " " + element("Address", "7") + element("addr", "8"), 1},
        {"a later other name keeps the address", " " + a5 + element("speed", "8"), 5},
        {"64-character value", " " + element("address", std::string(63, ' ') + "6"), 6},
        {"65-character value is rejected", " " + element("address", std::string(64, ' ') + "6"), 1},
        {"empty value is rejected", " " + element("address", ""), 1},
        {"empty name is rejected", " <parameter name=''>5</parameter>", 1},
        {"missing close is rejected", " <parameter name='address'>5</paramete>", 1},
        {"truncated element", " <parameter name='address'>5", 1},
        {"value with spaces", " " + element("address", " 7 "), 7},
        {"letters only", " " + element("address", "abc"), 0},
        {"minus one", " " + element("address", "-1"), -1},
        {"plus sign", " " + element("address", "+12x"), 12},
        {"above the 32-bit range", " " + element("address", "2147483648"), kMax},
        {"far above", " " + element("address", std::string(60, '9')), kMax},
        {"below the 32-bit range", " " + element("address", "-2147483649"), kMin},
        {"rejected element then good one",
         " <parameter name='address'>" + std::string(70, '1') + "</parameter>" +
             element("address", "3"),
         3},
        {"any character opens the name", " <parameter name=`address'>4</parameter>", 4},
        {"a name runs to a quote", " <parameter name='address\xFF>4</parameter>", 1},
        {"name stops at 64 characters", " " + element(std::string(64, 'n'), "4") + a5, 5},
        {"65-character name is rejected", " " + element(std::string(65, 'n'), "4"), 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_address(c.text.c_str(), 1), c.address) << c.why << ": " << c.text;
    }
    // Null stands outside the table because a Case holds a std::string, which cannot be built from
    // a null pointer.
    EXPECT_EQ(read_address(nullptr, 1), 1) << "null text";
}

TEST(ParameterCursor, DeliversEveryElementInOrder) {
    // The stray "x", the 65-character value of d and the "<<" before e must each be passed over
    // without ending the scan, so d is the one element absent from the expected list.
    const std::string text = element("a", "1") + element("b", "2") + "x" + element("c", "3") +
                             "<parameter name='d'>" + std::string(65, 'v') + "</parameter>" + "<<" +
                             element("e", "5");
    ParameterCursor cursor(text.c_str());
    std::vector<std::string> seen;
    while (cursor.next()) {
        seen.push_back(std::string(cursor.element.name) + "=" + std::string(cursor.element.value));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a=1", "b=2", "c=3", "e=5"}));
    EXPECT_FALSE(cursor.next()) << "scanning stays ended";
}

TEST(MatchParameterElement, ReportsNameValueAndLength) {
    // The element takes 43 characters, spaces included, so length has to point just past the
    // closing tag, where "tail" begins.
    const char* text = "<parameter name = \"zoom\"  >fast</parameter>tail";
    const auto match = match_parameter_element(text);
    // This has to be an ASSERT, since the lines below dereference the optional.
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->name, "zoom");
    EXPECT_EQ(match->value, "fast");
    EXPECT_EQ(match->length, std::string(text).find("tail"));
}

TEST(ParseDecimalSaturated, FollowsStrtolAndSaturates) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // Digits must follow the sign directly, so "- 5" gives 0, and reading is decimal, so "0x10"
    // stops at the x. The last text is split in two because a hex escape would otherwise take the
    // 5 as one more digit.
    const Case cases[] = {
        {"", 0},
        {"-", 0},
        {"+", 0},
        {" \t\n\v\f\r42", 42},
        {"007", 7},
        {"12ab", 12},
        {"- 5", 0},
        {"0x10", 0},
        {"2147483647", kMax},
        {"-2147483648", kMin},
        {"99999999999999999999", kMax},
        {"-99999999999999999999", kMin},
        {"\xA0"
         "5",
         0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_decimal_saturated(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(ReadAddress, ScansMegabytesOfOpenings) {
    // A long text dense with openings that never complete: defined, and linear.
    std::string text;
    for (int i = 0; i < 200000; ++i) {
        text += "<parameter name='address'>";
    }
    text += " " + element("address", "42");
    EXPECT_EQ(read_address(text.c_str(), 1), 42);
}

}  // namespace
}  // namespace speed_dome
