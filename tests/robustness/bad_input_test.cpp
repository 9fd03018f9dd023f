// SPDX-License-Identifier: Apache-2.0
// Bad input through the loaded library, as a host would hand it over: null
// pointers, demands, commands and values at the 32-bit limits, ids and
// actions with every byte value, a 5 MiB parameter text, and many instances
// created and released. Each case has one defined result.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/host_fixture.hpp"
#include "test_support/expected_table.hpp"

namespace speed_dome::testing {
namespace {

// LOW has no positive counterpart in 32 bits, so code that negates a demand to get its size would
// overflow on it. The demand cases below expect LOW to give the same full speed as HIGH, 0x63.
constexpr std::int32_t LOW = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t HIGH = std::numeric_limits<std::int32_t>::max();

const char kAddress1[] = "<parameters><parameter name='address'>1</parameter></parameters>";

std::string address_text(const std::string& value) {
    return "<parameters><parameter name='address'>" + value + "</parameter></parameters>";
}

class BadInput : public HostTest {
  protected:
    // An instance at address 1 whose first motion call is behind it.
    void* open_primed() {
        void* dome = open(kAddress1);
        driver->movePtz(dome, 0, 0, 0);
        // The first motion call on a new instance sends both stop frames, 0x83 for pan and 0x86
        // for tilt, even for a zero demand. Taking them here leaves later expectations with only
        // the frames of their own calls. The last byte of a frame brings its sum to a multiple of
        // 256: 0x01 + 0x83 + 0x7C = 0x100.
        EXPECT_EQ(recorder.take(), (Frames{{0x01, 0x83, 0x7C}, {0x01, 0x86, 0x79}}));
        return dome;
    }
};

// Every frame with the context it was handed with, for hosts that pass null.
struct ContextLog {
    // Static because the context these hosts pass is null, so send has no other way to reach a
    // log. It outlives a single test, so a test must clear it before use.
    static std::vector<std::pair<void*, Frame>> sent;
    static void send(void* context, const std::uint8_t* frame, std::int32_t length) {
        sent.emplace_back(context, Frame(frame, frame + length));
    }
};
std::vector<std::pair<void*, Frame>> ContextLog::sent;

// A host that breaks the rule and calls back into the instance whose frame
// it is handling, with every kind of request, two levels deep.
struct ReentrantHost {
    domectl::DriverLibrary* driver = nullptr;
    void* dome = nullptr;
    int depth = 0;
    bool reenter = true;
    Frames frames;

    static void send(void* context, const std::uint8_t* frame, std::int32_t length) {
        auto* self = static_cast<ReentrantHost*>(context);
        self->frames.emplace_back(frame, frame + length);
        // Frames received at depth 0 and 1 trigger another round of calls, while those at depth 2
        // are only logged. Without the bound, nested frames would keep starting further rounds and
        // the recursion would not end.
        if (!self->reenter || self->depth >= 2) {
            return;
        }
        ++self->depth;
        self->driver->movePtz(self->dome, 0, 0, 0);
        self->driver->movePtz(self->dome, 3000, -3000, 0);
        self->driver->execute(self->dome, 33, 0);
        self->driver->execute(self->dome, 102, 7);
        self->driver->handleEvent(self->dome, "OPEN_CLOSE_MENU", "press");
        self->driver->handleEvent(self->dome, "SOUTH", "press");
        --self->depth;
    }
};

TEST_F(BadInput, CallsFromTheSendFunctionIntoItsOwnInstanceDoNotBreakIt) {
    ReentrantHost host;
    host.driver = driver.get();
    host.dome = driver->init(&host, nullptr, kAddress1, &ReentrantHost::send, nullptr);
    ASSERT_NE(host.dome, nullptr);
    EXPECT_EQ(driver->movePtz(host.dome, -5000, 0, 0), 0);
    EXPECT_EQ(driver->execute(host.dome, 19, 1), 0);
    driver->handleEvent(host.dome, "NORTH", "press");
    EXPECT_GT(host.frames.size(), 3U);
    // Called by the rules again, the instance answers as any other does.
    host.reenter = false;
    host.frames.clear();
    EXPECT_EQ(driver->execute(host.dome, 102, 3), 0);
    EXPECT_EQ(driver->execute(host.dome, 20, -1), 0);
    EXPECT_EQ(host.frames, (Frames{{0x01, 0xB6, 0x49}, {0x01, 0x90, 0x6F}}));
    driver->release(host.dome);
}

TEST_F(BadInput, NullHandleAnswersWithoutSending) {
    const std::int32_t demands[] = {LOW, -1, 0, 1, HIGH};
    for (std::int32_t demand : demands) {
        EXPECT_EQ(driver->movePtz(nullptr, demand, demand, demand), 0) << demand;
    }
    // The list mixes known and unknown commands: a null handle gives -1 whatever the number, so
    // even 19, which gives 0 on a live instance, is refused.
    for (std::int32_t command : {19, 20, 32, 33, 102, 103, 104, 0, LOW, HIGH}) {
        EXPECT_EQ(driver->execute(nullptr, command, 1), -1) << command;
    }
    driver->handleEvent(nullptr, "NORTH", "press");
    driver->handleEvent(nullptr, nullptr, nullptr);
    driver->release(nullptr);
    EXPECT_EQ(recorder.take(), Frames{});
}

TEST_F(BadInput, DiscoveryTakesNullArguments) {
    const char* const* models = driver->getModelList(nullptr);
    ASSERT_NE(models, nullptr);
    EXPECT_STREQ(models[0], EXPECTED_MODELS[0]);
    EXPECT_STREQ(models[1], EXPECTED_MODELS[1]);
    // The list ends with a null pointer, so a host can walk it without a count; with two models
    // that is the third entry.
    EXPECT_EQ(models[2], nullptr);
    ASSERT_NE(driver->getCapabilities(nullptr), nullptr);
    EXPECT_EQ(std::strlen(driver->getCapabilities(nullptr)), 737U);
    EXPECT_EQ(driver->getIcon(nullptr, LOW, nullptr), nullptr);
    EXPECT_EQ(driver->getIcon(nullptr, HIGH, nullptr), nullptr);
}

TEST_F(BadInput, InitWithEveryPointerNullGivesAWorkingSilentInstance) {
    void* dome = driver->init(nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dome, nullptr);
    // Without a send function the calls still give the results of a normal instance: 0 when
    // accepted, -2 for preset 8, which is above 7, and -1 for the unknown command 105.
    EXPECT_EQ(driver->movePtz(dome, -5000, 3000, 1), 0);
    EXPECT_EQ(driver->execute(dome, 33, 0), 0);
    EXPECT_EQ(driver->execute(dome, 102, 8), -2);
    EXPECT_EQ(driver->execute(dome, 105, 0), -1);
    driver->handleEvent(dome, "OPEN_CLOSE_MENU", "press");
    driver->handleEvent(dome, "OPEN_CLOSE_MENU", "press");
    driver->release(dome);
}

TEST_F(BadInput, NullContextIsHandedBackAsIs) {
    ContextLog::sent.clear();
    void* dome = driver->init(nullptr, nullptr, nullptr, &ContextLog::send, nullptr);
    ASSERT_NE(dome, nullptr);
    EXPECT_EQ(driver->execute(dome, 19, 1), 0);
    driver->release(dome);
    ASSERT_EQ(ContextLog::sent.size(), 1U);
    EXPECT_EQ(ContextLog::sent[0].first, nullptr);
    // With no parameter text the address is 1, and 0x87 is what command 19 sends for a positive
    // value.
    EXPECT_EQ(ContextLog::sent[0].second, (Frame{0x01, 0x87, 0x78}));
}

TEST_F(BadInput, NullIdOrActionIsIgnoredAndChangesNothing) {
    void* dome = open(kAddress1);
    driver->handleEvent(dome, nullptr, "press");
    driver->handleEvent(dome, "TOGGLE", nullptr);
    driver->handleEvent(dome, "OPEN_CLOSE_MENU", nullptr);
    driver->handleEvent(dome, nullptr, nullptr);
    EXPECT_EQ(recorder.take(), Frames{});
    // Neither zoom mode nor the menu key moved.
    driver->handleEvent(dome, "NORTH", "press");
    driver->handleEvent(dome, "OPEN_CLOSE_MENU", "press");
    // In zoom mode NORTH would have sent 0x8A and 0x8C, as the byte-value test below expects,
    // instead of the single 0x84.
    EXPECT_EQ(recorder.take(), (Frames{{0x01, 0x84, 0x7B}}));
}

struct Demand {
    std::int32_t pan, tilt, zoom;
};

struct DemandCase {
    const char* name;
    std::vector<Demand> calls;  // after a first (0, 0, 0)
    Frames expected;
};

TEST_F(BadInput, DemandsAtTheLimits) {
    // A pan or tilt frame carries a direction and a speed: 0x81 and 0x82 for negative and positive
    // pan, 0x85 and 0x84 for tilt, then 0x00 for a demand of 1 up to 0x63 (99) at the limits. Zoom
    // has a direction only, 0x8B or 0x8A. When pan or tilt changes sign its stop frame comes
    // first, so HIGH then LOW on pan gives 0x82, the stop 0x83, then 0x81. A zoom demand beside
    // pan and tilt sends no zoom frame, yet the all-zero call after it ends with 0x8C.
    const DemandCase cases[] = {
        {"pan INT_MIN", {{LOW, 0, 0}}, {{0x01, 0xC0, 0x81, 0x63, 0x5B}}},
        {"pan INT_MAX", {{HIGH, 0, 0}}, {{0x01, 0xC0, 0x82, 0x63, 0x5A}}},
        {"pan -1", {{-1, 0, 0}}, {{0x01, 0xC0, 0x81, 0x00, 0xBE}}},
        {"pan +1", {{1, 0, 0}}, {{0x01, 0xC0, 0x82, 0x00, 0xBD}}},
        {"tilt INT_MIN", {{0, LOW, 0}}, {{0x01, 0xC0, 0x85, 0x63, 0x57}}},
        {"tilt INT_MAX", {{0, HIGH, 0}}, {{0x01, 0xC0, 0x84, 0x63, 0x58}}},
        {"tilt -1", {{0, -1, 0}}, {{0x01, 0xC0, 0x85, 0x00, 0xBA}}},
        {"tilt +1", {{0, 1, 0}}, {{0x01, 0xC0, 0x84, 0x00, 0xBB}}},
        {"zoom INT_MIN", {{0, 0, LOW}}, {{0x01, 0x8B, 0x74}}},
        {"zoom INT_MAX", {{0, 0, HIGH}}, {{0x01, 0x8A, 0x75}}},
        {"zoom -1", {{0, 0, -1}}, {{0x01, 0x8B, 0x74}}},
        {"zoom +1", {{0, 0, 1}}, {{0x01, 0x8A, 0x75}}},
        {"zero again", {{0, 0, 0}}, {}},
        {"pan INT_MAX reversed to INT_MIN",
         {{HIGH, 0, 0}, {LOW, 0, 0}},
         {{0x01, 0xC0, 0x82, 0x63, 0x5A}, {0x01, 0x83, 0x7C}, {0x01, 0xC0, 0x81, 0x63, 0x5B}}},
        {"tilt INT_MIN reversed to +1",
         {{0, LOW, 0}, {0, 1, 0}},
         {{0x01, 0xC0, 0x85, 0x63, 0x57}, {0x01, 0x86, 0x79}, {0x01, 0xC0, 0x84, 0x00, 0xBB}}},
        {"every axis INT_MIN, then zero",
         {{LOW, LOW, LOW}, {0, 0, 0}},
         {{0x01, 0xC0, 0x81, 0x63, 0x5B},
          {0x01, 0xC0, 0x85, 0x63, 0x57},
          {0x01, 0x83, 0x7C},
          {0x01, 0x86, 0x79},
          {0x01, 0x8C, 0x73}}},
        {"every axis INT_MAX, then -1",
         {{HIGH, HIGH, HIGH}, {-1, -1, -1}},
         {{0x01, 0xC0, 0x82, 0x63, 0x5A},
          {0x01, 0xC0, 0x84, 0x63, 0x58},
          {0x01, 0x83, 0x7C},
          {0x01, 0x86, 0x79},
          {0x01, 0xC0, 0x81, 0x00, 0xBE},
          {0x01, 0xC0, 0x85, 0x00, 0xBA}}},
    };
    for (const DemandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh instance, because the frames depend on the previous demand: a
        // zero after a zero sends nothing, as the case "zero again" expects.
        void* dome = open_primed();
        for (const Demand& d : c.calls) {
            EXPECT_EQ(driver->movePtz(dome, d.pan, d.tilt, d.zoom), 0);
        }
        EXPECT_EQ(recorder.take(), c.expected);
    }
}

// One execute call with its result and frames: 0 for an accepted command, -1 for an unknown number
// and -2 for a preset outside 1 to 7. A refusal sends nothing, but 0 does not imply a frame, since
// 32 and 104 are accepted silently.
struct CommandCase {
    std::int32_t command;
    std::int32_t value;
    std::int32_t result;
    Frames expected;
};

TEST_F(BadInput, CommandsAndValuesAtTheLimits) {
    // Command 33 ignores its value and sends the three frames that command 20 sends for -1, 1 and
    // 0, in that order.
    const Frames iris_sequence = {{0x01, 0x90, 0x6F}, {0x01, 0x91, 0x6E}, {0x01, 0x92, 0x6D}};
    // The near misses catch a number cut to fewer bits: 19 + 256 is 0x113, whose low byte is 19
    // again, and LOW + 19 differs from 19 only in the top bit. For commands 19 and 20 only the
    // sign of the value counts, so LOW and -1 give the same frame.
    const CommandCase cases[] = {
        // Unknown numbers, including ones that share low bits with known ones.
        {LOW, 0, -1, {}},
        {HIGH, 0, -1, {}},
        {LOW, LOW, -1, {}},
        {HIGH, HIGH, -1, {}},
        {-1, 1, -1, {}},
        {0, 0, -1, {}},
        {19 + 256, 1, -1, {}},
        {19 + 65536, 1, -1, {}},
        {LOW + 19, 1, -1, {}},
        {102 + 256, 1, -1, {}},
        {102 - 256, 1, -1, {}},
        {LOW + 102, 1, -1, {}},
        // Known numbers with values at the limits.
        {19, LOW, 0, {{0x01, 0x88, 0x77}}},
        {19, HIGH, 0, {{0x01, 0x87, 0x78}}},
        {19, -1, 0, {{0x01, 0x88, 0x77}}},
        {19, 1, 0, {{0x01, 0x87, 0x78}}},
        {19, 0, 0, {{0x01, 0x89, 0x76}}},
        {20, LOW, 0, {{0x01, 0x90, 0x6F}}},
        {20, HIGH, 0, {{0x01, 0x91, 0x6E}}},
        {20, -1, 0, {{0x01, 0x90, 0x6F}}},
        {20, 1, 0, {{0x01, 0x91, 0x6E}}},
        {20, 0, 0, {{0x01, 0x92, 0x6D}}},
        {32, LOW, 0, {}},
        {32, HIGH, 0, {}},
        {33, LOW, 0, iris_sequence},
        {33, HIGH, 0, iris_sequence},
        {104, LOW, 0, {}},
        {104, HIGH, 0, {}},
        // Presets: only 1 to 7, whatever the other bits of the value.
        {102, LOW, -2, {}},
        {102, HIGH, -2, {}},
        {102, -1, -2, {}},
        {102, 0, -2, {}},
        {102, 8, -2, {}},
        {102, 256 + 1, -2, {}},
        {102, 65536 + 7, -2, {}},
        {102, LOW + 1, -2, {}},
        {102, 1, 0, {{0x01, 0xB4, 0x4B}}},
        {102, 7, 0, {{0x01, 0xBE, 0x41}}},
        {103, LOW, -2, {}},
        {103, HIGH, -2, {}},
        {103, 0, -2, {}},
        {103, 8, -2, {}},
        {103, 256 + 1, -2, {}},
        {103, LOW + 7, -2, {}},
        {103, 1, 0, {{0x01, 0xA8, 0x57}}},
        {103, 7, 0, {{0x01, 0xBB, 0x44}}},
    };
    // One instance serves the whole table, so a refused command must also leave it able to answer
    // the next row exactly.
    void* dome = open(kAddress1);
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "command " << c.command << " value " << c.value);
        EXPECT_EQ(driver->execute(dome, c.command, c.value), c.result);
        EXPECT_EQ(recorder.take(), c.expected);
    }
}

// The value is read as a decimal number clamped to the 32-bit range, and its low byte goes on the
// line. 2147483648 becomes 0x7FFFFFFF and gives 0xFF; -2147483649 becomes 0x80000000 and gives
// 0x00. Inside the range nothing is clamped, so 256 gives 0x00 and -1 gives 0xFF.
struct AddressCase {
    const char* value;
    Frame focus_plus;  // command 19 with value 1, from that address
};

TEST_F(BadInput, AddressesAtTheLimits) {
    // Saturation, not wrapping: a reader that wrapped 64-bit or 32-bit values
    // would put 0x01 or 0x00 on the line for several of these.
    const AddressCase cases[] = {
        {"2147483647", {0xFF, 0x87, 0x7A}},
        {"2147483648", {0xFF, 0x87, 0x7A}},
        {"4294967297", {0xFF, 0x87, 0x7A}},
        {"4294967552", {0xFF, 0x87, 0x7A}},
        {"99999999999999999999999", {0xFF, 0x87, 0x7A}},
        {"-2147483648", {0x00, 0x87, 0x79}},
        {"-2147483649", {0x00, 0x87, 0x79}},
        {"-4294967295", {0x00, 0x87, 0x79}},
        {"-99999999999999999999999", {0x00, 0x87, 0x79}},
        {"256", {0x00, 0x87, 0x79}},
        {"-1", {0xFF, 0x87, 0x7A}},
        {"-128", {0x80, 0x87, 0xF9}},
        {"127", {0x7F, 0x87, 0xFA}},
        {"0", {0x00, 0x87, 0x79}},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.value);
        void* dome = open(address_text(c.value).c_str());
        EXPECT_EQ(driver->execute(dome, 19, 1), 0);
        EXPECT_EQ(recorder.take(), Frames{c.focus_plus});
    }
}

// For every byte value (0 standing for the empty string), ids and actions
// that contain it next to or instead of a real word must do nothing at all.
TEST_F(BadInput, IdsAndActionsWithEveryByteValue) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(::testing::Message() << "byte " << b);
        const std::string one = b == 0 ? std::string() : std::string(1, static_cast<char>(b));
        void* dome = open(kAddress1);

        const char* ids[] = {"OPEN_CLOSE_MENU", "OK", "NORTH", "SOUTH", "WEST", "EAST", "TOGGLE"};
        for (const char* id : ids) {
            if (b == 0) {
                continue;  // an empty addition would give the id itself
            }
            // One byte added after or before a word must stop it from matching, so comparing only
            // a prefix or only a suffix would fail here.
            driver->handleEvent(dome, (id + one).c_str(), "press");
            driver->handleEvent(dome, (one + id).c_str(), "press");
        }
        driver->handleEvent(dome, one.c_str(), "press");
        driver->handleEvent(dome, one.c_str(), "release");
        driver->handleEvent(dome, "NORTH", one.c_str());
        driver->handleEvent(dome, "TOGGLE", one.c_str());
        driver->handleEvent(dome, "OPEN_CLOSE_MENU", one.c_str());
        if (b != 0) {
            driver->handleEvent(dome, "NORTH", ("press" + one).c_str());
            driver->handleEvent(dome, "NORTH", (one + "press").c_str());
            driver->handleEvent(dome, "TOGGLE", ("press" + one).c_str());
            driver->handleEvent(dome, "OPEN_CLOSE_MENU", ("press" + one).c_str());
        }
        EXPECT_EQ(recorder.take(), Frames{});

        // Zoom mode and the menu key are where they started...
        driver->handleEvent(dome, "NORTH", "press");
        driver->handleEvent(dome, "OPEN_CLOSE_MENU", "press");
        EXPECT_EQ(recorder.take(), (Frames{{0x01, 0x84, 0x7B}}));

        // ...and a near-miss release does not leave zoom mode.
        driver->handleEvent(dome, "TOGGLE", "press");
        driver->handleEvent(dome, one.c_str(), "release");
        if (b != 0) {
            driver->handleEvent(dome, "TOGGLE", ("release" + one).c_str());
            driver->handleEvent(dome, "TOGGLE", (one + "release").c_str());
            driver->handleEvent(dome, ("TOGGLE" + one).c_str(), "release");
        }
        driver->handleEvent(dome, "NORTH", "press");
        // Still in zoom mode, NORTH sends 0x8A and then 0x8C; out of it the answer would be 0x84
        // as above.
        EXPECT_EQ(recorder.take(), (Frames{{0x01, 0x8A, 0x75}, {0x01, 0x8C, 0x73}}));
    }
}

struct LargeTextCase {
    const char* name;
    std::string text;
    Frame focus_plus;  // command 19 with value 1, from the address the text gives
};

// Appends whole pieces until total is reached, so the result may overshoot by less than one piece
// and is not cut inside one: a piece of 4 with a total of 10 gives 12. The reserve covers that
// overshoot, so the string does not reallocate while it grows. The piece must not be empty, or a
// nonzero total would never be reached.
std::string repeated(const std::string& piece, std::size_t total) {
    std::string text;
    text.reserve(total + piece.size());
    while (text.size() < total) {
        text += piece;
    }
    return text;
}

TEST_F(BadInput, FiveMebibyteParameterTexts) {
    constexpr std::size_t kSize = 5U << 20;
    const std::string element42 = "<parameter name='address'>42</parameter>";
    // Address 1 is the answer when no usable address is found. A value of five million digits
    // counts as unusable and falls back to 1, unlike the shorter over-range numbers above, which
    // saturate and give 0xFF. The unfinished elements after 42 do not replace it, while in a row
    // of complete elements the last one counts, 200 being 0xC8.
    const LargeTextCase cases[] = {
        {"no markup", std::string(kSize, 'a'), {0x01, 0x87, 0x78}},
        {"only '<'", std::string(kSize, '<'), {0x01, 0x87, 0x78}},
        {"element after the filler", std::string(kSize, 'x') + element42, {0x2A, 0x87, 0x4F}},
        {"element before broken ones",
         " " + element42 + repeated("<parameter name='address'>9</paramete", kSize),
         {0x2A, 0x87, 0x4F}},
        {"white space inside one element",
         " <parameter" + std::string(kSize, ' ') + "name='address'>9</parameter>",
         {0x09, 0x87, 0x70}},
        {"many elements, the last wins",
         repeated(" <parameter name='address'>7</parameter>", kSize) +
             " <parameter name='address'>200</parameter>",
         {0xC8, 0x87, 0xB1}},
        {"a value far too long",
         " <parameter name='address'>" + std::string(kSize, '5') + "</parameter>",
         {0x01, 0x87, 0x78}},
        {"a name far too long",
         " <parameter name='" + std::string(kSize, 'n') + "'>5</parameter>",
         {0x01, 0x87, 0x78}},
    };
    for (const LargeTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.text.size(), kSize);
        void* dome = open(c.text.c_str());
        EXPECT_EQ(driver->execute(dome, 19, 1), 0);
        EXPECT_EQ(recorder.take(), Frames{c.focus_plus});
    }
}

TEST_F(BadInput, HundredThousandInitReleaseCycles) {
    constexpr int kCycles = 100000;
    // Bad cycles are counted, so a fault in all of them gives one failure rather than 100,000.
    int wrong = 0;
    for (int i = 0; i < kCycles; ++i) {
        const std::string text = address_text(std::to_string(i));
        void* dome = driver->init(&recorder, nullptr, text.c_str(), &FrameRecorder::send, nullptr);
        if (dome == nullptr) {
            ADD_FAILURE() << "no instance in cycle " << i;
            return;
        }
        driver->execute(dome, 19, 1);
        driver->release(dome);
        // Frames are taken after the release, so a frame sent by release would make the count
        // differ from one.
        const Frames frames = recorder.take();
        // The address on the line is the low byte of i: cycle 300 gives 300 & 0xFF = 44, so its
        // frame is 0x2C, 0x87, 0x4D.
        const auto address = static_cast<std::uint8_t>(i & 0xFF);
        if (frames.size() != 1 || frames[0].size() != 3 || frames[0][0] != address ||
            frames[0][1] != 0x87 || ((frames[0][0] + frames[0][1] + frames[0][2]) & 0xFF) != 0) {
            ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace speed_dome::testing
