// SPDX-License-Identifier: Apache-2.0
// The script language: what each line becomes, and what a bad line says.

#include "host/script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace domectl {

// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads stand in domectl
// itself; moved into the unnamed namespace below they would not be found, and a failed comparison
// would fall back to the default output.
void PrintTo(const ScriptError& error, std::ostream* out) { *out << to_string(error); }

// Line, kind, numbers and element are printed beside the text, because two requests can read the
// same and still differ in one of them. The kind comes out as its integer value.
void PrintTo(const Request& request, std::ostream* out) {
    *out << "line " << request.line << " kind " << static_cast<int>(request.kind) << " '"
         << request.text << "' " << request.numbers[0] << ' ' << request.numbers[1] << ' '
         << request.numbers[2] << " element '" << request.element << "'";
}

namespace {

// Fills the expected request field by field and not through make_request, so the table in
// EachRequestParses does not lean on the code it tests. Number slots a case leaves out are
// expected to be 0, and the element empty.
Request request(RequestKind kind, const char* text, std::int32_t a = 0, std::int32_t b = 0,
                std::int32_t c = 0, const char* element = "") {
    Request r;
    r.kind = kind;
    // Must equal the line number EachRequestParses hands to parse_line.
    r.line = 7;
    r.text = text;
    r.numbers[0] = a;
    r.numbers[1] = b;
    r.numbers[2] = c;
    r.element = element;
    return r;
}

// The text keeps each word as written and only evens out the blanks between them: "+10000" stays
// in the text while the number is 10000, and "007" stays while the number is 7. A carriage return
// at the end is dropped like a blank.
TEST(ScriptLine, EachRequestParses) {
    struct Case {
        const char* line;
        Request expected;
    };
    // The lowest 32-bit value is written as -2147483647 - 1, since 2147483648 does not fit an int
    // before the minus is applied. The cases for wait and address sit on both ends of their
    // ranges; BadLinesSayWhatWasExpected holds the values just outside.
    const Case cases[] = {
        {"move -5000 0 1", request(RequestKind::move, "move -5000 0 1", -5000, 0, 1)},
        {"  move\t+10000   -2147483648 2147483647  ",
         request(RequestKind::move, "move +10000 -2147483648 2147483647", 10000, -2147483647 - 1,
                 2147483647)},
        {"focus -7", request(RequestKind::focus, "focus -7", -7)},
        {"iris 3\r", request(RequestKind::iris, "iris 3", 3)},
        {"iris-sequence on", request(RequestKind::iris_sequence, "iris-sequence on", 1)},
        {"iris-sequence off", request(RequestKind::iris_sequence, "iris-sequence off", 0)},
        {"preset-a 9", request(RequestKind::preset_a, "preset-a 9", 9)},
        {"preset-b 0", request(RequestKind::preset_b, "preset-b 0", 0)},
        {"preset-c 99", request(RequestKind::preset_c, "preset-c 99", 99)},
        {"exec 77 -1", request(RequestKind::exec, "exec 77 -1", 77, -1)},
        {"press OPEN_CLOSE_MENU",
         request(RequestKind::press, "press OPEN_CLOSE_MENU", 0, 0, 0, "OPEN_CLOSE_MENU")},
        // Ids go to the driver as written; it decides what it knows.
        {"release north", request(RequestKind::release, "release north", 0, 0, 0, "north")},
        {"wait 0", request(RequestKind::wait, "wait 0", 0)},
        {"wait 3600000", request(RequestKind::wait, "wait 3600000", 3600000)},
        {"address 0", request(RequestKind::address, "address 0", 0)},
        {"address 007", request(RequestKind::address, "address 007", 7)},
        {"address 255", request(RequestKind::address, "address 255", 255)},
    };
    for (const Case& c : cases) {
        const LineResult result = parse_line(c.line, 7);
        // Has to come before std::get, which throws on the wrong alternative and would end the
        // test without naming the line.
        ASSERT_TRUE(std::holds_alternative<Request>(result)) << c.line;
        EXPECT_EQ(std::get<Request>(result), c.expected) << c.line;
    }
}

// What a host that builds requests itself (interactive) shows for them.
TEST(ScriptLine, RequestTextIsTheWordsWithPlainNumbers) {
    struct Case {
        const char* line;
        const char* text;
    };
    // The text is expected to come from the parsed values, not from the words typed: "+10000 -0
    // 007" gives 10000, 0 and 7, hence "move 10000 0 7". For iris-sequence the number turns back
    // into a word, 1 to on and 0 to off.
    const Case cases[] = {
        {"move +10000 -0 007", "move 10000 0 7"},
        {"move -5000 0 1", "move -5000 0 1"},
        {"focus -1", "focus -1"},
        {"iris +1", "iris 1"},
        {"iris-sequence on", "iris-sequence on"},
        {"iris-sequence off", "iris-sequence off"},
        {"preset-a 3", "preset-a 3"},
        {"preset-b 05", "preset-b 5"},
        {"preset-c 7", "preset-c 7"},
        {"exec  77\t-1", "exec 77 -1"},
        {"press OK", "press OK"},
        {"release north", "release north"},
        {"wait 250", "wait 250"},
    };
    for (const Case& c : cases) {
        const LineResult result = parse_line(c.line, 1);
        ASSERT_TRUE(std::holds_alternative<Request>(result)) << c.line;
        EXPECT_EQ(request_text(std::get<Request>(result)), c.text) << c.line;
    }
}
// The monostate is a third outcome beside request and error, so callers can skip such a line
// without reporting it. No blank is needed after the '#': "#move" is a comment, not a request.
TEST(ScriptLine, BlankAndCommentLinesAreNothing) {
    for (const char* line : {"", "   ", "\t\r", "# a comment", "   # indented comment", "#move"}) {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(parse_line(line, 1))) << line;
    }
}

// As editors save scripts: a byte order mark first, CR LF line ends, a
// comment after a request; a '#' inside a word is part of it.
TEST(ScriptLine, ScriptsAreTakenAsEditorsSaveThem) {
    // Here the mark can run straight into "move", because m is no hex digit. Before "focus"
    // further down the literal is split in two, or the f would be read as one more digit of the
    // last escape.
    const Script script = parse_script(
        "\xEF\xBB\xBFmove -5000 0 0 # west\r\nfocus 1\t#near\r\n# all\r\npress A#1\r\n");
    // The message after << is evaluated only when the assertion fails, so front() is never called
    // on an empty list.
    ASSERT_TRUE(script.errors.empty()) << to_string(script.errors.front());
    ASSERT_EQ(script.requests.size(), 3U);
    EXPECT_EQ(script.requests[0].text, "move -5000 0 0");
    EXPECT_EQ(script.requests[0].numbers[0], -5000);
    EXPECT_EQ(script.requests[1].text, "focus 1");
    // A '#' opens a comment only at the start of a word: "#near" after a tab is dropped, "A#1"
    // stays whole.
    EXPECT_EQ(script.requests[2].element, "A#1");
    // The mark is one only before the first line.
    EXPECT_TRUE(
        std::holds_alternative<ScriptError>(parse_line("\xEF\xBB\xBF"
                                                       "focus 1",
                                                       2)));
}

TEST(ScriptLine, BadLinesSayWhatWasExpected) {
    struct Case {
        const char* line;
        const char* message;
    };
    // Whole messages are compared, so any rewording in the parser has to be repeated here. "Mvoe"
    // gets the full list because it is two slips from move, a capital and a swap, where "Move" and
    // "mvoe" are one each. The argument count is judged before the values. A number too long for
    // 32 bits is still a number: even twenty nines get the range message with their digits echoed,
    // while "0x10" and "+" are no integers at all. Address has one message for both.
    const Case cases[] = {
        {"Mvoe 1 2 3",
         "unknown request 'Mvoe', expected one of move, focus, iris, iris-sequence, preset-a, "
         "preset-b, preset-c, exec, press, release, wait, address"},
        // A near miss is named: a letter changed, swapped or left out.
        {"Move 1 2 3", "unknown request 'Move'; did you mean move?"},
        {"mvoe 1 2 3", "unknown request 'mvoe'; did you mean move?"},
        {"prest-a 1", "unknown request 'prest-a'; did you mean preset-a?"},
        {"move 1 2", "expected 'move PAN TILT ZOOM', got 2 arguments"},
        {"move 1 2 3 4", "expected 'move PAN TILT ZOOM', got 4 arguments"},
        {"focus", "expected 'focus N', got 0 arguments"},
        {"exec 19", "expected 'exec COMMAND VALUE', got 1 argument"},
        {"press A B", "expected 'press ID', got 2 arguments"},
        {"move 1 x 3", "move: expected an integer for TILT, got 'x'"},
        {"move 1 2 3#", "move: expected an integer for ZOOM, got '3#'"},
        {"focus 1.5", "focus: expected an integer for N, got '1.5'"},
        {"focus 0x10", "focus: expected an integer for N, got '0x10'"},
        {"focus +-1", "focus: expected an integer for N, got '+-1'"},
        {"focus +", "focus: expected an integer for N, got '+'"},
        {"focus -", "focus: expected an integer for N, got '-'"},
        {"iris 2147483648", "iris: N must be from -2147483648 to 2147483647, got 2147483648"},
        {"exec 1 -2147483649",
         "exec: VALUE must be from -2147483648 to 2147483647, got -2147483649"},
        {"exec 99999999999999999999 1",
         "exec: COMMAND must be from -2147483648 to 2147483647, got 99999999999999999999"},
        {"iris-sequence ON", "expected 'iris-sequence on|off', got 'ON'"},
        {"wait -1", "wait: MS must be from 0 to 3600000, got -1"},
        {"wait 3600001", "wait: MS must be from 0 to 3600000, got 3600001"},
        {"address 256", "address: expected a dome address from 0 to 255, got '256'"},
        {"address 0x1", "address: expected a dome address from 0 to 255, got '0x1'"},
        {"address 1 2", "expected 'address N', got 2 arguments"},
        // Echoed words are escaped and cut.
        {"focus \x1b[2J", "focus: expected an integer for N, got '\\x1b[2J'"},
        {"zoom\x7f 1",
         "unknown request 'zoom\\x7f', expected one of move, focus, iris, "
         "iris-sequence, preset-a, preset-b, preset-c, exec, press, release, wait, "
         "address"},
    };
    for (const Case& c : cases) {
        const LineResult result = parse_line(c.line, 12);
        ASSERT_TRUE(std::holds_alternative<ScriptError>(result)) << c.line;
        // The parentheses around ScriptError{...} are needed: the preprocessor does not group by
        // braces and would take the comma inside as a further macro argument.
        EXPECT_EQ(std::get<ScriptError>(result), (ScriptError{12, c.message})) << c.line;
    }
}

TEST(Script, NumbersLinesAndCollectsEveryError) {
    const Script script = parse_script(
        "# tour\n"
        "move -5000 0 0\n"
        "\n"
        "focsu 1\r\n"
        "preset-a 3\r\n"
        "wait x\n"
        "press OK");  // no final newline
    ASSERT_EQ(script.requests.size(), 3U);
    EXPECT_EQ(script.requests[0].line, 2);
    EXPECT_EQ(script.requests[0].kind, RequestKind::move);
    EXPECT_EQ(script.requests[1].line, 5);
    EXPECT_EQ(script.requests[1].text, "preset-a 3");
    EXPECT_EQ(script.requests[2].line, 7);
    EXPECT_EQ(script.requests[2].element, "OK");
    ASSERT_EQ(script.errors.size(), 2U);
    EXPECT_EQ(script.errors[0].line, 4);
    EXPECT_EQ(script.errors[1].line, 6);
    EXPECT_EQ(to_string(script.errors[1]), "line 6: wait: expected an integer for MS, got 'x'");
}

TEST(Script, ALineBeyondTheLimitIsKeptShortAndRefusedUnlessItIsAComment) {
    // The length follows LINE_LIMIT, but the expected message below has 1000 written out, so a
    // changed limit concerns both.
    const std::string tail(3 * LINE_LIMIT, '1');
    const Script script =
        parse_script("focus " + tail + "\n#" + tail + "\n  \t#" + tail + "\nfocus 1");
    ASSERT_EQ(script.errors.size(), 1U);
    EXPECT_EQ(to_string(script.errors[0]),
              "line 1: longer than 1000 characters: "
              "'focus 111111111111111111111111111111111111111111111111111111...'");
    ASSERT_EQ(script.requests.size(), 1U);
    EXPECT_EQ(script.requests[0].line, 4);
}

TEST(Script, LinesSplitTheSameWhereverTheInputIsCut) {
    const std::string text = "focus 1\n\npreset-a 2\r\n# x\nwait 5";
    std::vector<std::string> whole;
    LineSplitter once;
    // Makes a callback that records number, cut flag and characters as one string. It holds a
    // reference to the caller's vector, which must outlive it, and copies the view so the record
    // does not depend on the splitter's storage.
    auto into = [](std::vector<std::string>& lines) {
        return [&lines](std::string_view line, int number, bool cut) {
            lines.push_back(std::to_string(number) + (cut ? " cut " : " ") + std::string(line));
        };
    };
    once.feed(text, into(whole));
    once.finish(into(whole));
    EXPECT_EQ(whole,
              (std::vector<std::string>{"1 focus 1", "2 ", "3 preset-a 2\r", "4 # x", "5 wait 5"}));
    // Both ends are included, so either piece may be empty. Cut 20 falls between '\r' and '\n',
    // and cut 8 right after the first newline, where no extra empty line may appear.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        std::vector<std::string> pieces;
        // A new splitter for each cut, since it carries the line number and any unfinished line
        // from one feed to the next.
        LineSplitter twice;
        twice.feed(std::string_view(text).substr(0, cut), into(pieces));
        twice.feed(std::string_view(text).substr(cut), into(pieces));
        twice.finish(into(pieces));
        EXPECT_EQ(pieces, whole) << cut;
    }
}

// The kind decides how many numbers reach the text: move shows all three even when they are 0,
// focus only the first.
TEST(Script, MadeRequestsReadAsWritten) {
    EXPECT_EQ(make_request(RequestKind::move, 0, 0, 0).text, "move 0 0 0");
    EXPECT_EQ(make_request(RequestKind::focus, -1).text, "focus -1");
    EXPECT_EQ(make_request(RequestKind::exec, 19, 0).text, "exec 19 0");
    EXPECT_EQ(make_request(RequestKind::iris_sequence, 1).text, "iris-sequence on");
    EXPECT_EQ(make_request(RequestKind::iris, 0).numbers[0], 0);
}

TEST(Script, AnEmptyScriptHasNoRequests) {
    const Script script = parse_script("");
    EXPECT_TRUE(script.requests.empty());
    EXPECT_TRUE(script.errors.empty());
}

}  // namespace
}  // namespace domectl

namespace domectl {
namespace {

// The order of the cases matters: press leaves an element behind, move then leaves three numbers,
// and focus fills only one, so a leftover NORTH, -2 or 3 would show in the next comparison.
TEST(Script, ARequestFilledLineAfterLineKeepsNothingOfTheLastOne) {
    // Declared outside the loop on purpose; a fresh request per line would have nothing to leave
    // over.
    Request request;
    ScriptError error;
    struct Case {
        const char* line;
        Request expected;
    };
    const Case cases[] = {
        {"press NORTH", make_element_request(RequestKind::press, "NORTH")},
        {"move 1 -2 3", make_request(RequestKind::move, 1, -2, 3)},
        {"focus 5", make_request(RequestKind::focus, 5)},
        {"iris-sequence off", make_request(RequestKind::iris_sequence, 0)},
    };
    int number = 0;
    for (const Case& c : cases) {
        // The increment inside the macro is sound because ASSERT_EQ evaluates its arguments once;
        // number then still holds this line's value below.
        ASSERT_EQ(parse_line_into(c.line, ++number, false, request, error), LineKind::request)
            << c.line;
        // Copied because the table is const and its requests were made without knowing their line.
        Request expected = c.expected;
        expected.line = number;
        EXPECT_EQ(request, expected) << c.line;
    }
    // Only checking: the same numbers, no text to build.
    ASSERT_EQ(parse_line_into("move 7 8 9", 9, false, request, error, false), LineKind::request);
    EXPECT_EQ(request.numbers[2], 9);
    // The last line before this one left "iris-sequence off" in the same request, so the text must
    // be cleared even when none is built.
    EXPECT_EQ(request.text, "");
}

}  // namespace
}  // namespace domectl
