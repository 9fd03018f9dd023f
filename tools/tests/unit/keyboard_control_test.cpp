// SPDX-License-Identifier: Apache-2.0
// The keys of interactive: bytes to keys, keys to the host's requests.

#include "host/keyboard_control.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace domectl {

// GoogleTest finds this through the namespace of its argument, which does not look into an unnamed
// namespace, so it has to stay outside the one below. The kind is printed as its number, since
// arrows carry no character to tell them apart.
void PrintTo(const Key& key, std::ostream* out) {
    *out << "key " << static_cast<int>(key.kind) << " '" << key.character << "'";
}

namespace {

using Bytes = std::vector<std::uint8_t>;
using Keys = std::vector<Key>;
using Lines = std::vector<std::string>;

Key character(char c) { return {KeyKind::character, c}; }
const Key UP{KeyKind::up, 0};
const Key DOWN{KeyKind::down, 0};
const Key LEFT{KeyKind::left, 0};
const Key RIGHT{KeyKind::right, 0};
const Key BACK_TAB{KeyKind::back_tab, 0};

// Going through the iterators turns each char into a std::uint8_t, so "\xC3" arrives as 0xC3 even
// where char is signed.
Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Each string in reads is handed to the reader in one call of its own, which is how a case splits
// a sequence between reads.
struct ReaderCase {
    const char* what;
    std::vector<std::string> reads;
    Keys expected;
};

// A hex escape in a literal takes in every hex digit that follows it. "\x07q" is two characters
// because q is not one, while "\x07b" would be the single character 0x7B; pick the letter after an
// escape with that in mind.
const ReaderCase READER_CASES[] = {
    {"plain keys", {"q[ "}, {character('q'), character('['), character(' ')}},
    {"the four arrows", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {UP, DOWN, RIGHT, LEFT}},
    {"application mode arrows", {"\x1bOA\x1bOD"}, {UP, LEFT}},
    {"an arrow with a modifier", {"\x1b[1;5C"}, {RIGHT}},
    {"an arrow split across reads", {"\x1b", "[", "B"}, {DOWN}},
    {"other sequences are swallowed", {"\x1b[2~x\x1b[15~"}, {character('x')}},
    {"a lone escape before a key", {"\x1bq"}, {character('q')}},
    {"Ctrl-C is a key", {"\x03"}, {character('\x03')}},
    {"Tab and Shift-Tab", {"\t\x1b[Z"}, {character('\t'), BACK_TAB}},
    // A control byte or one above 0x7E inside a sequence ends it unread, and
    // nothing of the sequence counts; an ESC there starts a new one.
    {"a control byte cuts a sequence short", {"\x1b[1\x07q"}, {character('q')}},
    {"so does a byte above 0x7E", {"\x1b[\xC3q"}, {character('q')}},
    {"an escape inside a sequence starts the next", {"\x1b[1\x1b[D"}, {LEFT}},
};

TEST(KeyReader, SplitsBytesIntoKeys) {
    for (const ReaderCase& c : READER_CASES) {
        SCOPED_TRACE(c.what);
        // One reader serves all the reads of a case, because an unfinished sequence has to survive
        // from one call of feed to the next: "\x1b" and "[" give no key, and "B" then completes
        // the down arrow. The next case starts with a new reader, so nothing left over can reach
        // it.
        KeyReader reader;
        Keys keys;
        for (const std::string& read : c.reads) {
            for (const Key& key : reader.feed(bytes_of(read))) {
                keys.push_back(key);
            }
        }
        EXPECT_EQ(keys, c.expected);
    }
}

// A request as the driver session sees it (kind and numbers, not its text),
// followed by its text when that differs.
std::string seen(const Request& request) {
    // The text is built again from the request's kind and numbers and compared with the text the
    // request carries. If they differ, the suffix makes the line unlike the expected one, so every
    // case that goes through here checks both forms at once.
    std::string text = request_text(request);
    if (request.text != text) {
        text += " (written '" + request.text + "')";
    }
    return text;
}

// The expected lines are those of all the keys run together. A key that sends nothing leaves no
// trace, so the list may be shorter than the keys, and a key that sends several requests adds
// several lines.
struct ControlCase {
    const char* what;
    Keys keys;
    Lines expected;
};

// The speed starts at 5000 and moves by 1000. In the speed step case the first ] sends nothing, as
// no axis moves, but LEFT then goes out at 6000; each later step sends the whole demand again. Six
// steps up from 5000 are held at 10000 and five steps down at 1000, not 0. Space sends the zero
// demand even at rest, but the focus and iris stops only in the case that set them moving.
const ControlCase CONTROL_CASES[] = {
    {"left pans west at the starting speed", {LEFT}, {"move -5000 0 0"}},
    {"right, up, down", {RIGHT, UP}, {"move 5000 0 0", "move 5000 5000 0"}},
    {"an arrow against the motion lets go of that axis",
     {LEFT, UP, RIGHT, DOWN, DOWN},
     {"move -5000 0 0", "move -5000 5000 0", "move 0 5000 0", "move 0 0 0", "move 0 -5000 0"}},
    {"the same arrow again sends the same demand",
     {LEFT, LEFT},
     {"move -5000 0 0", "move -5000 0 0"}},
    {"a speed step reaches the moving axes at once",
     {character(']'), LEFT, character(']'), UP, character('['), character('[')},
     {"move -6000 0 0", "move -7000 0 0", "move -7000 7000 0", "move -6000 6000 0",
      "move -5000 5000 0"}},
    {"the speed stops at the top",
     {character(']'), character(']'), character(']'), character(']'), character(']'),
      character(']'), LEFT},
     {"move -10000 0 0"}},
    {"the speed stops at the bottom",
     {character('['), character('['), character('['), character('['), character('['), RIGHT},
     {"move 1000 0 0"}},
    {"zoom in, let go, zoom out; = is +",
     {character('+'), character('-'), character('-'), character('=')},
     {"move 0 0 1", "move 0 0 0", "move 0 0 -1", "move 0 0 0"}},
    {"space when nothing moves", {character(' ')}, {"move 0 0 0"}},
    {"space stops pan, tilt, zoom, focus and iris",
     {LEFT, UP, character('+'), character('f'), character('I'), character(' ')},
     {"move -5000 0 0", "move -5000 5000 0", "move -5000 5000 1", "focus -1", "iris 1",
      "move 0 0 0", "focus 0", "iris 0"}},
    {"focus and iris both ways",
     {character('f'), character('F'), character('i'), character('I')},
     {"focus -1", "focus 1", "iris -1", "iris 1"}},
    {"digits send presets of table A",
     {character('1'), character('7')},
     {"preset-a 1", "preset-a 7"}},
    {"the prefix sets one of table B",
     {character('p'), character('5'), character('5')},
     {"preset-b 5", "preset-a 5"}},
    {"the prefix and a digit the library will refuse",
     {character('p'), character('8')},
     {"preset-b 8"}},
    {"another key cancels the prefix and does its own work",
     {character('p'), LEFT, character('2')},
     {"move -5000 0 0", "preset-a 2"}},
    {"the prefix twice cancels it",
     {character('p'), character('p'), character('3')},
     {"preset-a 3"}},
    {"panel buttons are clicked: press, then release",
     {character('m'), character('o'), character('h'), character('j'), character('k'),
      character('l')},
     {"press OPEN_CLOSE_MENU", "release OPEN_CLOSE_MENU", "press OK", "release OK", "press WEST",
      "release WEST", "press SOUTH", "release SOUTH", "press NORTH", "release NORTH", "press EAST",
      "release EAST"}},
    {"the toggle is checked, then unchecked",
     {character('t'), character('t'), character('t')},
     {"press TOGGLE", "release TOGGLE", "press TOGGLE"}},
    {"help, the speed limit, unknown keys and quitting send nothing",
     {character('?'), character('s'), character('x'), character('q'), character('\x03'),
      character('\x04')},
     {}},
};

TEST(KeyboardControl, TurnsKeysIntoRequests) {
    for (const ControlCase& c : CONTROL_CASES) {
        SCOPED_TRACE(c.what);
        // Speed, the preset prefix, the toggle and the held axes are all carried from key to key,
        // so each case needs a control of its own to begin at the starting speed with nothing
        // held.
        KeyboardControl control;
        Lines requests;
        for (const Key& key : c.keys) {
            for (const Request& request : control.handle(key).requests) {
                requests.push_back(seen(request));
            }
        }
        EXPECT_EQ(requests, c.expected);
    }
}

TEST(KeyboardControl, QuitHelpAndNotes) {
    KeyboardControl control;
    // The bytes 3 and 4 are what a terminal sends for Ctrl-C and Ctrl-D when it passes them on as
    // input instead of acting on them.
    for (char quit : {'q', '\x03', '\x04'}) {
        EXPECT_TRUE(control.handle(character(quit)).quit) << static_cast<int>(quit);
    }
    // Letters are told apart by case here, as they are for f and F, so a capital Q does not quit.
    EXPECT_FALSE(control.handle(character('Q')).quit);
    EXPECT_TRUE(control.handle(character('?')).help);
    EXPECT_FALSE(control.handle(LEFT).help);
    EXPECT_EQ(control.handle(character(']')).note, "speed 6000");
    EXPECT_EQ(control.handle(character('x')).note, "no such key; ? shows the keys");
}

TEST(KeyboardControl, TabAndShiftTabAskForAnotherDome) {
    KeyboardControl control;
    control.handle(LEFT);
    const KeyOutcome next = control.handle(character('\t'));
    // The sign gives the direction, 1 for the next dome and -1 for the previous one; 0 means the
    // key asked for no switch.
    EXPECT_EQ(next.switch_dome, 1);
    EXPECT_TRUE(next.requests.empty()) << "stopping the dome left is the caller's";
    EXPECT_EQ(control.handle(BACK_TAB).switch_dome, -1);
    EXPECT_EQ(control.handle(character('q')).switch_dome, 0);
    // The pan demand from LEFT is still held after both switches and the q. The control does not
    // clear it by itself, so a caller that changes domes has to deal with the motion.
    EXPECT_TRUE(control.moving());
}

TEST(KeyboardControl, RepeatsTheDemandWhileAnAxisIsHeld) {
    KeyboardControl control;
    EXPECT_FALSE(control.repeat());
    EXPECT_FALSE(control.moving());

    control.handle(LEFT);
    ASSERT_TRUE(control.repeat());
    // Asking for the repeat does not use it up: the check just before has already called it once,
    // and the demand is still there.
    EXPECT_EQ(seen(*control.repeat()), "move -5000 0 0");
    control.handle(character(']'));
    // The repeat is made from the present speed, not from the request that LEFT sent, so a speed
    // step shows in it without another arrow key.
    EXPECT_EQ(seen(*control.repeat()), "move -6000 0 0");
    control.handle(RIGHT);
    EXPECT_FALSE(control.repeat()) << "pan let go, nothing else held";

    control.handle(character('-'));
    ASSERT_TRUE(control.repeat()) << "zoom is an axis too";
    EXPECT_EQ(seen(*control.repeat()), "move 0 0 -1");
    control.handle(character(' '));
    EXPECT_FALSE(control.repeat());

    // Focus and iris are commands, not repeated demands, but they move.
    control.handle(character('F'));
    // A caller that took an empty repeat to mean that everything is at rest would leave focus
    // running. For that question it has to ask moving.
    EXPECT_FALSE(control.repeat());
    EXPECT_TRUE(control.moving());
    control.handle(character(' '));
    EXPECT_FALSE(control.moving());
}

TEST(KeyboardControl, StatusShowsDemandSpeedAndZoomMode) {
    KeyboardControl control;
    EXPECT_EQ(control.status(), "pan 0 tilt 0 zoom 0 | speed 5000 | zoom mode off");
    control.handle(LEFT);
    control.handle(DOWN);
    control.handle(character('+'));
    control.handle(character(']'));
    control.handle(character('t'));
    // The speed step comes after both arrows and still changes both axes, from -5000 to -6000.
    // Zoom has only a direction, so it stays at 1.
    EXPECT_EQ(control.status(), "pan -6000 tilt -6000 zoom 1 | speed 6000 | zoom mode on");
    EXPECT_EQ(control.demand(), (Demand{-6000, -6000, 1}));
    control.handle(character('p'));
    // The prompt shows that p is waiting for its digit. The demand stays as it was, since the
    // prefix moves nothing.
    EXPECT_EQ(control.status(),
              "pan -6000 tilt -6000 zoom 1 | speed 6000 | zoom mode on | preset B: 1-7?");
}

TEST(KeyboardControl, TheSpeedLimitCapsTheStickAtTheCurrentSpeed) {
    KeyboardControl control;
    EXPECT_EQ(control.stick_top(), 10000);
    EXPECT_EQ(control.handle(character('s')).note, "joystick limited to speed 5000");
    EXPECT_EQ(control.stick_top(), 5000);
    control.handle(character('['));
    // The limit is a switch and not a stored number: it was turned on at 5000 and gives 4000 after
    // one step down.
    EXPECT_EQ(control.stick_top(), 4000) << "the limit follows the speed keys";
    EXPECT_EQ(control.status(), "pan 0 tilt 0 zoom 0 | speed 4000 | zoom mode off | limit 4000");
    EXPECT_EQ(control.handle(character('s')).note, "joystick at full speed");
    // Lifting the limit brings back the full 10000, although the keyboard speed is still 4000.
    EXPECT_EQ(control.stick_top(), 10000);
}

TEST(KeyboardControl, HelpIsALineForEachRowOfTheKeyTable) {
    // The whole text is compared, spaces included, so a new or reworded row of the table has to be
    // entered here too. The speed range and step it quotes are the ones the speed cases above run
    // through.
    EXPECT_EQ(key_help(),
              "arrows      pan and tilt at the current speed; against the motion: stop that axis\n"
              "[ ]         speed down, up (1000 to 10000, in steps of 1000)\n"
              "+ -         zoom in, out (= works as +); against the zoom: stop it\n"
              "space       stop everything: pan, tilt, zoom, focus, iris\n"
              "f F         focus minus, plus\n"
              "i I         iris minus, plus\n"
              "1 to 7      preset N of table A\n"
              "p then 1-7  preset N of table B\n"
              "m o         panel: OPEN_CLOSE_MENU, OK\n"
              "h j k l     panel: WEST, SOUTH, NORTH, EAST\n"
              "t           panel: TOGGLE (north and south keys zoom while it is on)\n"
              "s           joystick speed limit: full deflection at the current speed, or the top\n"
              "?           these keys\n"
              "Tab S-Tab   the next, the previous dome of --address (stops the one left)\n"
              "q, Ctrl-C   stop everything and quit\n");
}

}  // namespace
}  // namespace domectl
