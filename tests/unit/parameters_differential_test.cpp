// SPDX-License-Identifier: Apache-2.0
// The element matcher against the C library's formatted input on the pattern
// it replaces, over a large generated set of texts.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "interface/parameters.hpp"
#include "support/sscanf_reference.hpp"

namespace speed_dome {
namespace {

using testing::ReferenceElement;

// Generates parameter elements, most of them nearly well formed, and requires the driver's matcher
// to agree with sscanf on each. Both sides return a ReferenceElement, so one comparison covers the
// verdict, name, value and length. TextGenerator builds a text piece by piece in the order of the
// pattern, spoiling a piece now and then. A second test goes through the field lengths around the
// limit of 64 one by one.
ReferenceElement with_sscanf(const std::string& text) {
    return testing::sscanf_element(text.c_str());
}

ReferenceElement with_matcher(const std::string& text) {
    return testing::matcher_element(text.c_str());
}

class TextGenerator {
  public:
    // A fixed seed repeats the same sequence of random numbers on each run, so a failing text can
    // be produced again.
    explicit TextGenerator(std::uint32_t seed) : random_(seed) {}

    std::string next() {
        std::string text;
        text += pick({"<parameter", "<paramete", "<Parameter", "<", ""});
        text += space();
        text += pick({"name", "nam", "Name", "names"});
        text += space();
        text += pick({"=", "", "=="});
        text += space();
        text += quote();
        text += field("'\"", true);
        text += quote();
        text += space();
        text += pick({">", "", ">>", "<"});
        text += field("<", false);
        text += pick(
            {"</parameter>", "</parameter", "</param", "</Parameter>", "<", "", "</parameter >"});
        // Text after the closing tag must not change the result: %n follows the tag directly, so
        // even a trailing space is not counted in the length.
        text += pick({"", "tail", "<parameter name='x'>1</parameter>", " "});
        if (chance(10)) {
            // The new size is at most one less than the old, so a cut always removes something
            // from a text that is not empty.
            text.resize(uniform(text.size()));  // cut anywhere
        }
        return text;
    }

  private:
    bool chance(unsigned percent) { return uniform(100) < percent; }

    std::size_t uniform(std::size_t bound) {
        // The check for 0 is needed because bound - 1 would wrap around to the largest size_t.
        return bound == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
    }

    // Mostly the first option, the well-formed one; otherwise any.
    std::string pick(std::initializer_list<const char*> options) {
        // The first option can also come out of the second draw, so with five options it is chosen
        // 75 + 25 / 5 = 80 percent of the time.
        if (chance(75)) {
            return *options.begin();
        }
        return *(options.begin() + static_cast<std::ptrdiff_t>(uniform(options.size())));
    }

    std::string space() {
        static const char kSpaces[] = {' ', '\t', '\n', '\v', '\f', '\r', '\xA0', '\x85'};
        std::string run;
        const std::size_t length = chance(50) ? 0 : 1 + uniform(4);
        for (std::size_t i = 0; i < length; ++i) {
            run += kSpaces[uniform(chance(90) ? 6 : 8)];  // now and then a byte that is no space
        }
        return run;
    }

    // The pattern reads each quote with %*c, which takes any character. Quotes that differ or are
    // other bytes can therefore still be accepted, and a missing one makes the pattern swallow a
    // neighbouring character instead.
    std::string quote() {
        if (chance(8)) {
            return "";
        }
        if (chance(15)) {
            return std::string(1, any_byte());
        }
        return chance(50) ? "'" : "\"";
    }

    // Gives 1 to 255 and leaves out zero, which would end the text early for both readers.
    char any_byte() { return static_cast<char>(1 + uniform(255)); }

    // A name or value of one of the lengths at the limits, mostly of allowed
    // characters but now and then one that ends it early.
    std::string field(const char* stops, bool is_name) {
        // A scan set needs at least one character and takes at most 64, so 0 and 65 are the first
        // lengths outside the range.
        static const std::size_t kLengths[] = {0, 1, 2, 7, 63, 64, 65, 66, 100};
        const std::size_t length = chance(20) ? uniform(70) : kLengths[uniform(9)];
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            // Drawn for each character, so nearly half of the 64-character fields get a stop
            // character from this branch alone.
            if (chance(1)) {
                text += stops[uniform(std::char_traits<char>::length(stops))];
            } else if (chance(5)) {
                text += static_cast<char>(0x80 + uniform(128));
            } else if (chance(2)) {
                text += pick({" ", "<", ">", "'", "\"", "\t"});
            } else {
                text += static_cast<char>(is_name ? 'a' + uniform(26) : '0' + uniform(10));
            }
        }
        return text;
    }

    std::mt19937 random_;
};

TEST(MatcherAgreesWithSscanf, OnGeneratedTexts) {
    TextGenerator generator(20261222);
    int accepted = 0;
    constexpr int kTexts = 300000;
    for (int i = 0; i < kTexts; ++i) {
        const std::string text = generator.next();
        const ReferenceElement expected = with_sscanf(text);
        // Stops at the first disagreement and prints the text.
        ASSERT_EQ(with_matcher(text), expected) << "text #" << i << ": [" << text << "]";
        accepted += expected.accepted ? 1 : 0;
    }
    // The set must exercise both sides, or agreeing proves little.
    EXPECT_GT(accepted, kTexts / 50);
    // With 300000 texts, more than 6000 and fewer than 150000 must be accepted.
    EXPECT_LT(accepted, kTexts / 2);
}

TEST(MatcherAgreesWithSscanf, OnTheLimitLengths) {
    for (std::size_t name_length : {0U, 1U, 63U, 64U, 65U}) {
        for (std::size_t value_length : {0U, 1U, 63U, 64U, 65U}) {
            // Without real quotes, xy is still accepted for a name of 64: the field fills up just
            // before the y, %*c takes the y and the > matches. With 63 the y becomes part of the
            // name, %*c takes the > and the match fails.
            for (const char* quotes : {"''", "\"\"", "'\"", "xy"}) {
                const std::string text = std::string("<parameter name=") + quotes[0] +
                                         std::string(name_length, 'n') + quotes[1] + ">" +
                                         std::string(value_length, 'v') + "</parameter>";
                EXPECT_EQ(with_matcher(text), with_sscanf(text)) << text;
            }
        }
    }
}

}  // namespace
}  // namespace speed_dome
