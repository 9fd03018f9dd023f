// SPDX-License-Identifier: Apache-2.0
// Dome addresses as written on the command line and in scripts, and how
// messages show what they were given.

#include "host/addresses.hpp"

#include <gtest/gtest.h>

#include "errors.hpp"

namespace domectl {
namespace {

using List = std::vector<DomeAddress>;

// The whole text must be plain digits: a sign, a space, a 0x prefix or an exponent gives nullopt,
// not the number that could be read up to that point. Leading zeros count for nothing, so "010" is
// 10 and not octal 8. The 20-digit case is past what 64 bits hold and must be refused, not wrapped
// into range.
TEST(Address, IsDecimalFrom0To255) {
    struct Case {
        const char* text;
        std::optional<DomeAddress> address;
    };
    const Case cases[] = {
        {"0", 0},
        {"1", 1},
        {"255", 255},
        {"010", 10},
        {"0000000255", 255},
        {"256", std::nullopt},
        {"300", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"0x10", std::nullopt},
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"1e2", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_address(c.text), c.address) << c.text;
    }
    EXPECT_EQ(address_expected("0x10"), "expected a dome address from 0 to 255, got '0x10'");
}

// Each address is kept once, where it first appears: "2,2,1-2" gives 2, then 1. One bad item or a
// descending range refuses the whole list.
TEST(AddressList, TakesItemsAndRangesInTheOrderWritten) {
    struct Case {
        const char* text;
        std::optional<List> addresses;
    };
    const Case cases[] = {
        {"5", List{5}},
        {"1,2,5", List{1, 2, 5}},
        {"1-4", List{1, 2, 3, 4}},
        {"7,1-3", List{7, 1, 2, 3}},
        {"2,2,1-2", List{2, 1}},
        {"254-255", List{254, 255}},
        {"3-3", List{3}},
        {"4-1", std::nullopt},
        {"1,,2", std::nullopt},
        {"1,", std::nullopt},
        {"", std::nullopt},
        {"1-", std::nullopt},
        {"-1", std::nullopt},
        {"1-2-3", std::nullopt},
        {"1-300", std::nullopt},
        {"0x1,2", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_address_list(c.text), c.addresses) << c.text;
    }
}

TEST(AddressParameters, NameTheAddress) {
    EXPECT_EQ(address_parameters(5),
              "<parameters><parameter name='address'>5</parameter></parameters>");
}

TEST(Shown, EscapesWhatIsNotPrintableAndCutsLongText) {
    EXPECT_EQ(shown("plain text"), "plain text");
    // The length is given because the text holds a NUL byte, at which a plain literal would end.
    EXPECT_EQ(shown(std::string("\x1b[2J\0\x7f\xff\n", 8)), "\\x1b[2J\\x00\\x7f\\xff\\x0a");
    // The limit counts the text kept, not the dots: 1000 characters come out as 60 plus "...",
    // while exactly 60 stay whole.
    EXPECT_EQ(shown(std::string(1000, 'x')), std::string(60, 'x') + "...");
    EXPECT_EQ(shown(std::string(60, 'x')), std::string(60, 'x'));
    // Shown text shows the same again.
    const std::string once = shown("\x1b]0;title\x07");
    EXPECT_EQ(shown(once, 300), once);
}

}  // namespace
}  // namespace domectl
