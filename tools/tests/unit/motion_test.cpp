// SPDX-License-Identifier: Apache-2.0
// The motion room's rules on a clock of the test's own: the line's pace and
// order, the held demands and their repeats, and the stops each dome needs.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "errors.hpp"
#include "host/dome_sessions.hpp"
#include "host/driver_library.hpp"
#include "host/script.hpp"
#include "motion/held_demands.hpp"
#include "motion/line_scheduler.hpp"
#include "motion/line_writer.hpp"
#include "motion/motion_log.hpp"
#include "motion/reopening_end.hpp"
#include "support/bytes.hpp"
#include "support/library_path.hpp"

namespace domectl::motion {
namespace {

using namespace std::chrono_literals;
using domectl::testing::hex_of;

// A start bit, eight data bits, no parity and one stop bit make 10 bits a byte, so the line
// carries 480 bytes a second. The backlog and rate tests below count on that number.
const LineSettings ANNOUNCED{4800, 8, 'N', 1};
// 10 bits at 4800 baud.
constexpr Duration BYTE = 2083333ns;
// Tests of the scheduler and the held demands pass every time in by hand, counted from here, so
// they need no sleeping and give the same result on a slow machine.
const Clock::time_point T0{};

// The first byte is the dome's address, and the last makes the sum of the frame's bytes 0 modulo
// 256: 01 + C0 + 81 + 31 + 8D is 0x200. Speed frames have five bytes and the others three, which
// the timings below depend on.
const Frame PAN_WEST_1 = {0x01, 0xC0, 0x81, 0x31, 0x8D};
const Frame PAN_STOP_1 = {0x01, 0x83, 0x7C};
const Frame PAN_WEST_2 = {0x02, 0xC0, 0x81, 0x31, 0x8C};
// The number in these names is the dome's address, not the preset's: this is a preset command to
// dome 3.
const Frame PRESET_3 = {0x03, 0xB4, 0x49};
const Frame PRESET_1 = {0x01, 0xB4, 0x4B};
const Frame TILT_NORTH_1 = {0x01, 0xC0, 0x84, 0x1D, 0x9E};
const Frame TILT_STOP_4 = {0x04, 0x86, 0x76};
const Frame TILT_STOP_1 = {0x01, 0x86, 0x79};
const Frame IRIS_STOP_1 = {0x01, 0x92, 0x6D};
const Frame IRIS_OPEN_1 = {0x01, 0x91, 0x6E};
const Frame PAN_EAST_1 = {0x01, 0xC0, 0x82, 0x31, 0x8C};

// What the scheduler hands the line, one frame each time the line is free.
std::string line_order(LineScheduler& scheduler, Clock::time_point from = T0) {
    std::string order;
    Clock::time_point now = from;
    while (std::optional<Queued> queued = scheduler.next(now)) {
        order += (order.empty() ? "" : " | ") + hex_of(queued->frame);
        // Going straight to the moment the line is free means that the pace never holds a frame
        // back here, so an empty answer from next() ends the loop only when nothing waits any
        // more.
        now = scheduler.free_at();
    }
    return order;
}

TEST(ByteTime, ComesFromTheLineSettings) {
    EXPECT_EQ(byte_time(ANNOUNCED), BYTE);
    // One start bit, eight data bits, one parity bit and two stop bits are 12 bits; 12 / 9600 s is
    // 1.25 ms.
    EXPECT_EQ(byte_time({9600, 8, 'E', 2}), 1250000ns) << "12 bits";
    // A rate of 0 must not be divided by; the byte time is 0, and a scheduler given 0 does not
    // space its frames.
    EXPECT_EQ(byte_time({0, 8, 'N', 1}), 0ns) << "no rate, no pacing";
}

TEST(LineScheduler, HandsAFrameOverOnlyOnceTheOneBeforeIsOnTheLine) {
    LineScheduler scheduler(BYTE);
    scheduler.submit(PAN_WEST_1, Priority::change);
    scheduler.submit(PRESET_3, Priority::change);
    ASSERT_TRUE(scheduler.next(T0));
    // The five bytes take 10.4 ms. One nanosecond earlier next() returns nothing although the
    // preset is waiting, so an empty answer alone does not mean an empty queue.
    EXPECT_FALSE(scheduler.next(T0 + 5 * BYTE - 1ns)) << "the speed frame is still going out";
    const std::optional<Queued> second = scheduler.next(T0 + 5 * BYTE);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->frame, PRESET_3);
}

// The scheduler knows a stop by its frame: a stop submitted as a change still overtakes the
// waiting changes. Only settle, for an axis that was not moving, makes it keep its turn. Within
// one dome the order matters, since a motion sent after its own stop would leave the axis moving.
TEST(LineScheduler, StopsGoFirstThenChangesThenRepeats) {
    struct Case {
        const char* what;
        std::vector<std::pair<Frame, Priority>> submitted;
        const char* order;
    };
    // In the second case the iris stop cannot pass the iris command of its own axis, so dome 1's
    // preset, iris open and iris stop go out together, while its pan speed stays behind. In the
    // third case the pan stop removes the waiting pan speed; nothing of its axis is left ahead of
    // it and it goes out alone, before both presets.
    const Case cases[] = {
        {"stops, changes, repeats",
         {{PAN_WEST_2, Priority::repeat},
          {PRESET_3, Priority::change},
          {TILT_STOP_4, Priority::change}},
         "04 86 76 | 03 B4 49 | 02 C0 81 31 8C"},
        {"a stop takes its dome's frames along up to the last of its axis",
         {{PRESET_1, Priority::change},
          {PRESET_3, Priority::change},
          {IRIS_OPEN_1, Priority::change},
          {PAN_WEST_1, Priority::change},
          {IRIS_STOP_1, Priority::change}},
         "01 B4 4B | 01 91 6E | 01 92 6D | 01 C0 81 31 8D | 03 B4 49"},
        {"the stop replaces its axis's waiting speed and overtakes the rest",
         {{PRESET_1, Priority::change},
          {PRESET_3, Priority::change},
          {PAN_WEST_1, Priority::change},
          {TILT_NORTH_1, Priority::change},
          {PAN_STOP_1, Priority::change}},
         "01 83 7C | 01 B4 4B | 03 B4 49 | 01 C0 84 1D 9E"},
        {"a newer speed replaces the waiting one of its dome and axis",
         {{PAN_WEST_1, Priority::change},
          {PAN_WEST_2, Priority::change},
          {PAN_EAST_1, Priority::change}},
         "01 C0 82 31 8C | 02 C0 81 31 8C"},
        {"another axis, another dome: nothing replaced",
         {{PAN_WEST_1, Priority::change},
          {TILT_NORTH_1, Priority::change},
          {PAN_WEST_2, Priority::change}},
         "01 C0 81 31 8D | 02 C0 81 31 8C | 01 C0 84 1D 9E"},
        {"a speed before a preset is not replaced by one after it",
         {{PAN_WEST_1, Priority::change},
          {PRESET_1, Priority::change},
          {PAN_EAST_1, Priority::change}},
         "01 C0 81 31 8D | 01 B4 4B | 01 C0 82 31 8C"},
        {"commands and presets are never merged",
         {{PRESET_1, Priority::change}, {PRESET_1, Priority::change}, {IRIS_OPEN_1, Priority::change},
          {IRIS_OPEN_1, Priority::change}},
         "01 B4 4B | 01 B4 4B | 01 91 6E | 01 91 6E"},
        {"domes take turns, each dome's frames in their order",
         {{PRESET_1, Priority::change},
          {PAN_WEST_1, Priority::change},
          {IRIS_OPEN_1, Priority::change},
          {PAN_WEST_2, Priority::change},
          {PRESET_3, Priority::change}},
         "01 B4 4B | 02 C0 81 31 8C | 03 B4 49 | 01 C0 81 31 8D | 01 91 6E"},
        {"a stop already waiting is not queued twice",
         {{PAN_STOP_1, Priority::stop}, {PAN_STOP_1, Priority::stop}},
         "01 83 7C"},
        {"stopping a dome keeps the driver's order, axes at rest among them",
         {{PAN_STOP_1, Priority::settle},
          {TILT_STOP_1, Priority::settle},
          {IRIS_STOP_1, Priority::change}},
         "01 83 7C | 01 86 79 | 01 92 6D"},
        {"a repeat is dropped while a change waits",
         {{PRESET_3, Priority::change}, {PAN_WEST_2, Priority::repeat}},
         "03 B4 49"},
        {"a repeat is dropped while its dome has a frame waiting",
         {{PAN_WEST_2, Priority::repeat}, {PAN_WEST_2, Priority::repeat}},
         "02 C0 81 31 8C"},
        {"a change drops its dome's waiting repeat",
         {{PAN_WEST_1, Priority::repeat},
          {PAN_STOP_1, Priority::change},
          {PAN_WEST_2, Priority::repeat}},
         "01 83 7C"},
        {"a stop that stops nothing moving keeps its turn",
         {{PRESET_3, Priority::change},
          {TILT_STOP_4, Priority::settle},
          {PAN_STOP_1, Priority::change}},
         "01 83 7C | 03 B4 49 | 04 86 76"},
        {"repeats of different domes wait their turn",
         {{PAN_WEST_1, Priority::repeat}, {PAN_WEST_2, Priority::repeat}},
         "01 C0 81 31 8D | 02 C0 81 31 8C"},
    };
    // Each case gets a new scheduler and submits everything before the first frame is taken, so
    // the result shows the order of the queue and not the timing of the submits.
    for (const Case& c : cases) {
        LineScheduler scheduler(BYTE);
        for (const auto& [frame, priority] : c.submitted) {
            scheduler.submit(frame, priority);
        }
        EXPECT_EQ(line_order(scheduler), c.order) << c.what;
    }
}

TEST(LineScheduler, AStopWithEveryDomeRepeatingIsOnTheLineWithinTwoFrameTimes) {
    LineScheduler scheduler(BYTE);
    // One repeat for each address from 0 to 254, so the queue is as full of repeats as the held
    // domes can make it.
    for (int address = 0; address < 255; ++address) {
        const auto a = static_cast<std::uint8_t>(address);
        scheduler.submit({a, 0xC0, 0x81, 0x31, static_cast<std::uint8_t>(0x0E - a)},
                         Priority::repeat);
    }
    ASSERT_TRUE(scheduler.next(T0));  // in flight
    // The stop is asked for one byte into the frame in flight, which cannot be cut short.
    const Clock::time_point asked = T0 + BYTE;
    scheduler.submit(PAN_STOP_1, Priority::change);
    const std::optional<Queued> next = scheduler.next(scheduler.free_at());
    ASSERT_TRUE(next);
    EXPECT_EQ(hex_of(next->frame), "01 83 7C");
    // The stop waits for the four bytes left and then takes three of its own: 7 byte times or 14.6
    // ms, within the bound of 10 byte times or 20.8 ms.
    EXPECT_LE(scheduler.free_at() - asked, 2 * 5 * BYTE);
}

TEST(LineScheduler, IsBusyPastOneSecondOfBacklogAndStillTakesStops) {
    LineScheduler scheduler(BYTE);
    // 160 presets are 480 bytes: one second at 4800 baud. (Speed frames
    // would replace each other.)
    for (int i = 0; i < 160; ++i) {
        scheduler.submit(PRESET_3, Priority::change);
    }
    EXPECT_FALSE(scheduler.busy()) << "exactly the bound";
    // Three more bytes make 483, past the 480 that still count as not busy.
    scheduler.submit(PRESET_3, Priority::change);
    EXPECT_TRUE(scheduler.busy());
    // Being busy must not turn a stop away, or a dome could not be stopped on a crowded line.
    EXPECT_TRUE(scheduler.submit(PAN_STOP_1, Priority::change));
    EXPECT_EQ(hex_of(scheduler.next(T0)->frame), "01 83 7C");
}

TEST(LineScheduler, AnEarlyEndDropsWhatWaitsButTheStops) {
    LineScheduler scheduler(BYTE);
    scheduler.submit(PRESET_3, Priority::change);
    scheduler.submit(PAN_STOP_1, Priority::stop);
    scheduler.submit(TILT_STOP_4, Priority::settle);
    scheduler.submit(PAN_WEST_2, Priority::change);
    // Only the frame with priority stop is kept. The settle frame goes with the preset and the
    // speed, because its axis was not moving and nothing is owed for it.
    scheduler.discard_waiting();
    EXPECT_EQ(line_order(scheduler), "01 83 7C");
}

// A writer that wakes up late by 150 us for every frame: the line is
// still carried at its rate, and never faster.
TEST(LineScheduler, ThePaceChainsFromThePreviousFrameNotFromTheWakeUp) {
    LineScheduler scheduler(BYTE);
    // 480 frames of three bytes are 1440 bytes, 3 s of line. Were each frame timed from the late
    // wake-up, 480 times 150 us would add 72 ms, and the rate would drop to about 469 bytes a
    // second, below the 477.6 asked for at the end.
    constexpr int FRAMES = 480;
    for (int i = 0; i < FRAMES; ++i) {
        scheduler.submit(PRESET_3, Priority::change);
    }
    Clock::time_point now = T0;
    Clock::time_point previous = T0;
    std::size_t bytes = 0;
    int handed = 0;
    while (std::optional<Queued> queued = scheduler.next(now)) {
        if (handed > 0) {
            // Each wake-up is late by the same 150 us, so the gap between two hand-overs is still
            // a full frame time.
            EXPECT_GE(now - previous, 3 * BYTE) << "frame " << handed << " came too soon";
        }
        previous = now;
        bytes += queued->frame.size();
        ++handed;
        now = scheduler.free_at() + 150us;
    }
    ASSERT_EQ(handed, FRAMES);
    // 1440 bytes; the last frame's end is where the line is free again.
    const Clock::duration took = scheduler.free_at() - T0;
    EXPECT_GE(took, static_cast<std::int64_t>(bytes) * BYTE) << "never more than the line's rate";
    const double rate = static_cast<double>(bytes) / std::chrono::duration<double>(took).count();
    EXPECT_GE(rate, 0.995 * 480) << rate << " B/s";
}

// Four domes whose pan speed changes at 60 Hz each (four gamepads), and a
// fifth steered now and then beside them: the line never gets busy, and
// the fifth dome's frames are on it within a few frame times.
TEST(LineScheduler, FourFloodingDomesLeaveTheFifthItsTurns) {
    LineScheduler scheduler(BYTE);
    auto speed_frame = [](std::uint8_t address, std::uint8_t speed) {
        Frame frame{address, 0xC0, 0x81, speed, 0};
        // The last byte brings the sum to 0 modulo 256. For dome 1 at speed 0x31 the sum is 0x173,
        // and 0x100 - 0x73 is 0x8D, as in PAN_WEST_1. The cast turns 0x100 into 0 when the sum
        // already ends in 00.
        frame[4] = static_cast<std::uint8_t>(0x100 - ((address + 0xC0 + 0x81 + speed) & 0xFF));
        return frame;
    };
    const Clock::duration tick = std::chrono::nanoseconds(1'000'000'000 / 60);
    Clock::time_point now = T0;
    Clock::time_point next_tick = T0;
    // When the fifth dome's waiting frame was asked for; none waits at min.
    Clock::time_point fifth_asked = Clock::time_point::min();
    Clock::duration slowest{};
    int ticks = 0;
    int fifth_frames = 0;
    while (now < T0 + 2s) {
        while (next_tick <= now) {
            for (std::uint8_t dome = 1; dome <= 4; ++dome) {
                // The speed differs from one tick to the next. Four domes at 60 frames of five
                // bytes are 1200 bytes a second on a line that carries 480, so the queue stays
                // short only because a new speed replaces the one still waiting.
                scheduler.submit(speed_frame(dome, static_cast<std::uint8_t>(1 + ticks % 60)),
                                 Priority::change);
            }
            // Every sixth tick is ten times a second. A new frame is asked for only when the last
            // one has gone out, since replacing a waiting one would restart the time being
            // measured.
            if (ticks % 6 == 0 && fifth_asked == Clock::time_point::min()) {
                scheduler.submit(speed_frame(5, static_cast<std::uint8_t>(1 + ticks % 60)),
                                 Priority::change);
                fifth_asked = next_tick;
            }
            EXPECT_FALSE(scheduler.busy()) << "at tick " << ticks;
            ++ticks;
            next_tick += tick;
        }
        if (std::optional<Queued> queued = scheduler.next(now)) {
            if (queued->frame[0] == 5) {
                // Measured to the end of the frame on the line, not to the moment it is handed
                // over.
                slowest = std::max(slowest, scheduler.free_at() - fifth_asked);
                fifth_asked = Clock::time_point::min();
                ++fifth_frames;
            }
        }
        // Time moves on to the next event. When nothing waits, or the line is already free, that
        // has to be the next tick: taking the smaller of the two would leave now where it is, and
        // the loop would not end.
        now = scheduler.empty() || scheduler.free_at() <= now
                  ? next_tick
                  : std::min(scheduler.free_at(), next_tick);
    }
    // Ten asks a second over two seconds are about 20 frames, and the last may still be waiting
    // when the time is up.
    EXPECT_GE(fifth_frames, 19);
    // Each of the five domes has at most one frame ahead of it.
    EXPECT_LE(slowest, 6 * 5 * BYTE) << std::chrono::duration<double>(slowest).count() << " s";
}

TEST(HeldDemands, RepeatEvery100msAndStretchToHalfTheLineWhenMany) {
    struct Case {
        int domes;
        Demand demand;
        Duration interval;
    };
    // The interval is twice the line time of one round of all held frames, but at least 100 ms.
    // Four domes need 2 * 41.7 = 83.3 ms and stay at 100; five need 104.2 ms. Nine domes with pan
    // and tilt send ten bytes each, 90 in a round, while a zoom alone is three bytes.
    const Case cases[] = {
        {1, {-5000, 0, 0}, 100ms},
        {4, {-5000, 0, 0}, 100ms},              // 20 bytes: 41.7 ms of line
        {5, {-5000, 0, 0}, 2 * 25 * BYTE},      // 104.2 ms
        {9, {-5000, 3000, 0}, 2 * 90 * BYTE},   // 375 ms
        {255, {-5000, 0, 0}, 2 * 1275 * BYTE},  // 5.31 s
        {255, {0, 0, 1}, 2 * 765 * BYTE},       // zoom frames are short
    };
    for (const Case& c : cases) {
        HeldDemands holds(BYTE, RENEWAL_LIMIT);
        for (int address = 0; address < c.domes; ++address) {
            holds.hold(static_cast<std::uint8_t>(address), c.demand, T0);
        }
        EXPECT_EQ(holds.repeat_interval(), c.interval) << c.domes << " domes";
    }
}

TEST(HeldDemands, RepeatOnTheRhythmAndOnceAfterAStall) {
    // Without a renewal limit a hold lasts until it is released, which the check at 10 s relies
    // on.
    HeldDemands holds(BYTE, std::nullopt);
    EXPECT_EQ(holds.hold(1, {-5000, 0, 0}, T0), HoldOutcome::started);
    EXPECT_TRUE(holds.due(T0 + 99ms).repeats.empty());
    EXPECT_EQ(holds.due(T0 + 100ms).repeats.size(), 1U);
    EXPECT_EQ(holds.next_due(), T0 + 200ms);
    // Stalled until 450 ms: one repeat, then the rhythm from there.
    EXPECT_EQ(holds.due(T0 + 450ms).repeats.size(), 1U);
    EXPECT_EQ(holds.next_due(), T0 + 550ms);
    // Held by keys: no renewal needed.
    EXPECT_TRUE(holds.due(T0 + 10s).expired.empty());
    // An empty demand is how a hold is let go; with no other hold left there is no next time due.
    EXPECT_EQ(holds.hold(1, {}, T0 + 10s), HoldOutcome::released);
    EXPECT_FALSE(holds.next_due());
}

TEST(HeldDemands, AnUnrenewedHoldEndsAtItsBoundAndNeverBefore) {
    struct Case {
        const char* what;
        std::vector<Clock::duration> renewals;
        Clock::duration ends;
    };
    // Each renewal sets the end to 500 ms after itself and does not add to the time left: renewed
    // last at 600 ms, the hold ends at 1100 ms.
    const Case cases[] = {
        {"never renewed", {}, 500ms},
        {"renewed at 400 ms", {400ms}, 900ms},
        {"renewed four times", {150ms, 300ms, 450ms, 600ms}, 1100ms},
    };
    for (const Case& c : cases) {
        HeldDemands holds(BYTE, RENEWAL_LIMIT);
        holds.hold(7, {0, 3000, 0}, T0);
        // The focus is held apart from the motion demand of the same dome. Each has its own
        // renewals and expires as an entry of its own, so both are renewed in the loop below.
        holds.hold_drive(7, Drive::focus, 1, T0);
        for (Clock::duration at : c.renewals) {
            EXPECT_EQ(holds.hold(7, {0, 3000, 0}, T0 + at), HoldOutcome::renewed);
            EXPECT_EQ(holds.hold_drive(7, Drive::focus, 1, T0 + at), HoldOutcome::renewed);
        }
        // One nanosecond before the bound nothing may have ended, and at the bound itself both
        // must have.
        EXPECT_TRUE(holds.due(T0 + c.ends - 1ns).expired.empty()) << c.what;
        const DueWork work = holds.due(T0 + c.ends);
        ASSERT_EQ(work.expired.size(), 2U) << c.what;
        EXPECT_FALSE(work.expired[0].drive) << "the motion demand";
        EXPECT_EQ(work.expired[1].drive, Drive::focus);
        EXPECT_FALSE(holds.held(7));
    }
}

TEST(HeldDemands, AChangedDemandStartsAgainAndNothingIsHeldAfterClose) {
    HeldDemands holds(BYTE, RENEWAL_LIMIT);
    EXPECT_EQ(holds.hold(1, {-5000, 0, 0}, T0), HoldOutcome::started);
    // Another speed counts as a new hold and not as a renewal, so the caller can tell a change
    // from a repeat of the same request.
    EXPECT_EQ(holds.hold(1, {-6000, 0, 0}, T0 + 10ms), HoldOutcome::started);
    EXPECT_EQ(holds.hold_drive(1, Drive::iris, -1, T0), HoldOutcome::started);
    EXPECT_EQ(holds.hold_drive(1, Drive::iris, 1, T0), HoldOutcome::started) << "reversed";
    // Closing drops all holds and refuses new ones. A renewal that arrives late would otherwise
    // set a dome moving again with nobody left to stop it.
    holds.close();
    EXPECT_FALSE(holds.held(1));
    EXPECT_FALSE(holds.next_due());
    EXPECT_EQ(holds.hold(1, {-5000, 0, 0}, T0 + 20ms), HoldOutcome::refused) << "a late renewal";
    EXPECT_EQ(holds.hold_drive(1, Drive::focus, 1, T0 + 20ms), HoldOutcome::refused);
}

// Records the frames, as the line would get them; a stop of an axis at
// rest is marked "(idle)".
class RecordingSink final : public FrameSink {
  public:
    // All frames go into one run of bytes in the order they came. Those sent as settle are noted a
    // second time in idle_, so a test can tell the stop of a resting axis from one that ends a
    // motion.
    void frame(std::span<const std::uint8_t> bytes, Priority priority) override {
        frames_.insert(frames_.end(), bytes.begin(), bytes.end());
        if (priority == Priority::settle) {
            idle_ += (idle_.empty() ? "" : " ") + hex_of(Frame(bytes.begin(), bytes.end()));
        }
    }
    std::string take_idle() { return std::exchange(idle_, {}); }
    // Taking empties the record, so each check sees only what was sent since the last one.
    std::string take() { return hex_of(std::exchange(frames_, {})); }

  private:
    Frame frames_;
    std::string idle_;
};

// A text that does not parse as a request makes std::get throw, so a mistyped case fails and does
// not quietly play nothing.
Request request(const std::string& text) { return std::get<Request>(parse_line(text, 1)); }

TEST(Stops, EveryMotionIsKnownAndStoppedThroughTheDriverOrItsOwnStopFrame) {
    struct Case {
        std::vector<const char*> requests;
        const char* stops;
    };
    // An exec of 19 or 20 moves the focus or the iris, so it ends with the same stop frame as
    // focus or iris. An empty string means that nothing is left moving: the iris sequence took
    // over, the focus was already stopped, or TOGGLE changed what the arrow key does.
    const Case cases[] = {
        {{"move 0 0 0", "move -5000 0 0"}, "01 83 7C"},
        // The zoom was demanded but not sent (tilt moved); the driver stops it.
        {{"move 0 0 0", "move 0 3000 1"}, "01 86 79 01 8C 73"},
        {{"move 0 0 0", "move 0 0 1"}, "01 8C 73"},
        {{"focus 1"}, "01 89 76"},
        {{"exec 19 5"}, "01 89 76"},
        {{"exec 20 -2", "iris 1"}, "01 92 6D"},
        {{"iris -1", "iris-sequence on"}, ""},
        {{"focus 1", "focus 0", "preset-a 3"}, ""},
        // After the move's stop the driver holds pan at rest and sends
        // nothing for move 0 0 0: the protocol's own stop goes out.
        {{"move -5000 0 0", "move 0 0 0", "press WEST"}, "01 83 7C"},
        // The driver's first move 0 0 0 stops both axes, the tilt among them.
        {{"press NORTH", "release NORTH"}, "01 83 7C 01 86 79"},
        {{"press TOGGLE", "press NORTH"}, ""},
        // The menu keys are the lens's codes: the zoom's stop is the
        // driver's to forget, so it is the protocol's own.
        {{"press OPEN_CLOSE_MENU", "press OPEN_CLOSE_MENU"},
         "01 83 7C 01 86 79 01 89 76 01 92 6D 01 8C 73"},
    };
    const DriverLibrary driver(speed_dome_library_path);
    for (const Case& c : cases) {
        RecordingSink sink;
        // Every case starts with new sessions, so no motion carries over from the case before;
        // only the loaded driver is shared.
        DomeSessions domes(driver, sink, 1, std::nullopt);
        std::string played;
        for (const char* text : c.requests) {
            domes.apply(1, request(text));
            played += text + std::string("; ");
        }
        // Throws away the frames of the requests themselves, so that only the stops are compared.
        sink.take();
        domes.stop_all();
        EXPECT_EQ(sink.take(), c.stops) << played;
        // A second stop must find nothing to do, which shows that the first one cleared what was
        // known to be moving.
        domes.stop_all();
        EXPECT_EQ(sink.take(), "") << played << "stopped already";
    }
}

TEST(Stops, AStopOfAnAxisAtRestIsNoHurry) {
    const DriverLibrary driver(speed_dome_library_path);
    RecordingSink sink;
    DomeSessions domes(driver, sink, 1, std::nullopt);
    // The first move stops the tilt, which never moved.
    domes.apply(1, request("move -5000 0 0"));
    EXPECT_EQ(sink.take(), "01 86 79 01 C0 81 31 8D");
    // The tilt's stop was sent as settle, the pan's speed was not.
    EXPECT_EQ(sink.take_idle(), "01 86 79");
    domes.apply(1, request("press NORTH"));
    domes.apply(1, request("move 0 0 0"));
    domes.stop_all();
    EXPECT_EQ(sink.take(), "01 84 7B 01 83 7C 01 86 79");
    EXPECT_EQ(sink.take_idle(), "") << "the pan and the panel key's tilt moved";
}

TEST(Stops, OnlyTheAxesAskedForAndOnlyTheDomeNamed) {
    const DriverLibrary driver(speed_dome_library_path);
    RecordingSink sink;
    DomeSessions domes(driver, sink, 1, std::nullopt);
    domes.apply(1, request("press WEST"));
    domes.apply(1, request("focus 1"));
    domes.apply(2, request("press EAST"));
    sink.take();
    Axes pan;
    pan.set(Axis::pan, true);
    EXPECT_TRUE(domes.moving(1, pan));
    domes.stop(1, pan);
    // The driver's first move 0 0 0 stops tilt too; focus is left alone.
    EXPECT_EQ(sink.take(), "01 83 7C 01 86 79");
    // Dome 1 is still listed because its focus runs on after the pan was stopped.
    EXPECT_EQ(domes.moving_domes(), (std::vector<DomeAddress>{1, 2}));
    domes.stop_all();
    EXPECT_EQ(sink.take(), "01 89 76 02 83 7B 02 86 78");
}

// A line that fails the next n writes it is given, and is still there.
class FailingEnd final : public LineEnd {
  public:
    // Called on the writer's thread while the test sets the failures and reads the result, hence
    // the lock in each method. It throws a plain runtime_error and not LineLost, so the writer
    // treats it as a failed write on a line that is still there.
    void write(std::span<const std::uint8_t> frame) override {
        const std::lock_guard lock(mutex_);
        if (failures_ > 0) {
            --failures_;
            throw std::runtime_error("cannot write to /dev/ttyS0: Input/output error");
        }
        written_.insert(written_.end(), frame.begin(), frame.end());
    }
    void fail(int writes) {
        const std::lock_guard lock(mutex_);
        failures_ = writes;
    }
    std::string written() {
        const std::lock_guard lock(mutex_);
        return hex_of(written_);
    }

  private:
    std::mutex mutex_;
    int failures_ = 0;
    Frame written_;
};

// A write that fails without losing the line loses its frame, a stop as a
// command: the stop is owed, and the line's end is the one to open it again.
TEST(LineWriter, AFrameWhoseWriteFailsIsReportedAndLost) {
    FailingEnd end;
    std::vector<std::string> reports;
    std::mutex reported;
    // A byte time of 0 switches the pacing off. The report callback takes a lock because the
    // writer's thread may call it while the test goes on.
    LineWriter writer(end, 0ns, [&](const std::string& reason, const Frame& frame) {
        const std::lock_guard lock(reported);
        reports.push_back(reason + " | " + hex_of(frame));
    });
    auto drain = [&] {
        auto drained = std::async(std::launch::async, [&] { writer.drain(); });
        return drained.wait_for(3s) == std::future_status::ready;
    };
    // Set before the submit, since the writer may take the frame as soon as it is in.
    end.fail(1);
    writer.submit(PRESET_3, Priority::change);
    ASSERT_TRUE(drain());
    EXPECT_THROW(writer.rethrow_failure(), std::runtime_error);
    // The failure was handed out by the first call, so the second has nothing to throw.
    EXPECT_NO_THROW(writer.rethrow_failure()) << "once";
    writer.submit(PAN_WEST_1, Priority::change);
    ASSERT_TRUE(drain());
    end.fail(1);
    writer.submit(PAN_STOP_1, Priority::stop);
    ASSERT_TRUE(drain());
    EXPECT_EQ(end.written(), "01 C0 81 31 8D");
    EXPECT_THROW(writer.rethrow_failure(), std::runtime_error);
    const std::lock_guard lock(reported);
    EXPECT_EQ(reports, (std::vector<std::string>{
                           "cannot write to /dev/ttyS0: Input/output error | 03 B4 49",
                           "cannot write to /dev/ttyS0: Input/output error | 01 83 7C"}));
    // The pan speed was written and its stop was not, so dome 1 is named. The lost preset of dome
    // 3 leaves nothing owed, as it starts no motion that needs a stop.
    EXPECT_EQ(unstopped_text(writer.log().unstopped()),
              "domectl: dome 1 may still be moving (pan): its stop could not be sent\n");
}

// A port that records what it is given, until it is lost.
class FakePort final : public SerialPort {
  public:
    // Keeps a reference to the test's string, which has to outlive the port. That lets the test
    // read what was written after the port has been given away or destroyed.
    explicit FakePort(std::string& written) : written_(written) {}
    void write_and_drain(std::span<const std::uint8_t> bytes) override {
        if (lost) {
            throw LineLost("tcp://127.0.0.1:4001: connection lost");
        }
        written_ += (written_.empty() ? "" : " ") + hex_of(Frame(bytes.begin(), bytes.end()));
    }
    // Throws like a write does once the line is lost, so the loss can be found when no frame is
    // sent.
    void check() override {
        if (lost) {
            throw LineLost("tcp://127.0.0.1:4001: connection lost");
        }
    }
    std::optional<std::size_t> read_some(std::span<std::uint8_t> /*into*/,
                                         std::chrono::milliseconds /*timeout*/) override {
        return 0;
    }
    // Set by the test while the writer's thread reads it, hence atomic.
    std::atomic<bool> lost = false;

  private:
    std::string& written_;
};

// An opener for a line that does not come back.
std::unique_ptr<SerialPort> never_again(const OpeningCancel&) { throw IoError("cannot open /dev/ttyUSB0: No such device"); }

// Records the writer's news of the line.
class NewsRecorder final : public LineListener {
  public:
    // Turns each piece of news into one text, with the domes stopped on the new line after it:
    // dome 1 with two axes gives "back 1 (pan, tilt)".
    void line_news(const LineNews& news) override {
        std::string text = news.kind == LineNews::Kind::lost             ? "lost: " + news.reason
                           : news.kind == LineNews::Kind::opening_failed ? "failed: " + news.reason
                                                                         : "back";
        for (const auto& [address, axes] : news.stopped) {
            text += " " + std::to_string(address) + " (" + axes_text(axes) + ")";
        }
        const std::lock_guard lock(mutex_);
        news_.push_back(text);
        told_.notify_all();
    }
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The condition is checked before waiting, so news that came earlier is not missed. After
        // 5 s without enough news it returns false, and the test fails instead of hanging.
        return told_.wait_for(lock, 5s, [&] { return news_.size() >= count; });
    }
    std::vector<std::string> news() {
        const std::lock_guard lock(mutex_);
        return news_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable told_;
    std::vector<std::string> news_;
};

// A writer on a port the test loses when it says so, which never comes back.
struct LineNeverBack {
    // The order of the members matters. They are destroyed from the last to the first, so the
    // writer goes before the news and the end it uses, and the string goes last, after the port
    // that writes into it.
    std::string written;
    std::unique_ptr<FakePort> owned = std::make_unique<FakePort>(written);
    // Taken before owned is moved into the end below. The port itself does not move, so the
    // reference holds for as long as the end keeps the port, while owned is left empty.
    FakePort& port = *owned;
    // With a wait of an hour before an opening is tried, no news of a failed opening can get into
    // a test's list.
    ReopeningEnd end{std::move(owned), never_again, {1h}};
    NewsRecorder news;
    LineWriter writer{end, 0ns, {}, &news};
};

TEST(LineWriter, AStopIsOwedUntilItIsWritten) {
    LineNeverBack line;
    LineWriter& writer = line.writer;
    writer.submit(PAN_WEST_1, Priority::change);
    writer.submit(IRIS_OPEN_1, Priority::change);
    writer.submit(IRIS_STOP_1, Priority::change);
    // Waits until all three frames are written, so that the loss set below can only meet the pan's
    // stop.
    writer.drain();
    EXPECT_EQ(unstopped_text(writer.log().unstopped()),
              "domectl: dome 1 may still be moving (pan): its stop could not be sent\n")
        << "the iris's stop was written";
    line.port.lost = true;
    // This stop is the frame that finds the line lost. It does not reach the port, so the pan
    // stays owed although the stop was submitted.
    writer.submit(PAN_STOP_1, Priority::change);
    writer.drain();
    EXPECT_EQ(line.written, "01 C0 81 31 8D 01 91 6E 01 92 6D");
    EXPECT_EQ(unstopped_text(writer.log().unstopped()),
              "domectl: dome 1 may still be moving (pan): its stop could not be sent\n");
    ASSERT_TRUE(line.news.wait_for(1));
    EXPECT_EQ(line.news.news(),
              (std::vector<std::string>{"lost: tcp://127.0.0.1:4001: connection lost"}));
}

// The end of a command that named what it could not stop: nothing more is
// written, and what waited stays owed.
TEST(LineWriter, AnAbandonedWriterWritesNothingMore) {
    struct StalledEnd final : public LineEnd {
        // Records the frame first and then blocks until released, like a device that has taken the
        // bytes and does not finish. The wait gives up the lock, so the test can set released
        // meanwhile.
        void write(std::span<const std::uint8_t> frame) override {
            std::unique_lock lock(mutex);
            written.insert(written.end(), frame.begin(), frame.end());
            wake.wait(lock, [this] { return released; });
        }
        std::mutex mutex;
        std::condition_variable wake;
        bool released = false;
        Frame written;
    } end;
    {
        LineWriter writer(end, 0ns);
        // The writer may start on the first frame before the others are in:
        // the stop goes in first, so it is the one in flight either way.
        writer.submit(PAN_STOP_1, Priority::stop);
        writer.submit(TILT_STOP_4, Priority::stop);
        writer.submit(PAN_WEST_2, Priority::change);
        // Runs out of time, as the first stop is stuck in the end.
        EXPECT_FALSE(writer.drain_until(Clock::now() + 50ms));
        writer.abandon();
        EXPECT_FALSE(writer.drain_until(Clock::now() + 5s)) << "returns at once";
        // Has to return although the write is still stuck: the end is released only after this, so
        // a drain that waited for the queue would hang here.
        writer.drain();
        {
            // The write is let go before the block closes and the writer is destroyed, so the
            // writer's thread can finish.
            const std::lock_guard lock(end.mutex);
            end.released = true;
        }
        end.wake.notify_all();
    }
    EXPECT_EQ(hex_of(end.written), "01 83 7C") << "the stop in flight, nothing after it";
}

TEST(LineWriter, ALineLostWhileNothingIsSentIsNoticed) {
    LineNeverBack line;
    // No frame is submitted in this test, so only the writer's regular check of the idle line can
    // find the loss.
    line.port.lost = true;
    ASSERT_TRUE(line.news.wait_for(1))
        << "looked at every " << LINE_CHECK_INTERVAL.count() << " ms";
    EXPECT_EQ(line.news.news(),
              (std::vector<std::string>{"lost: tcp://127.0.0.1:4001: connection lost"}));
}

// The line lost under a pan and a tilt, the stop of the pan meeting the
// loss; the device server refuses a few times, then takes the connection:
// the first frames on the new line are the stops, what waited meanwhile is
// dropped, and the refusal is told once however often it came.
TEST(ReopeningEnd, TheStopsOwedGoFirstOnceTheLineIsBack) {
    std::string first_line, second_line;
    auto first = std::make_unique<FakePort>(first_line);
    FakePort& lost = *first;
    // Both are shared with the opener, which runs while the test waits, so they are atomic. The
    // count shows that several openings were tried.
    std::atomic<int> refusals = 0;
    std::atomic<bool> server_back = false;
    ReopeningEnd end(
        std::move(first),
        [&](const OpeningCancel&) -> std::unique_ptr<SerialPort> {
            if (!server_back) {
                ++refusals;
                throw IoError("cannot connect to 127.0.0.1:4001: Connection refused");
            }
            return std::make_unique<FakePort>(second_line);
        },
        {1ms});
    NewsRecorder news;
    LineWriter writer(end, 0ns, {}, &news);
    writer.submit(PAN_WEST_1, Priority::change);
    writer.submit(TILT_NORTH_1, Priority::change);
    writer.drain();
    lost.lost = true;
    writer.submit(PAN_STOP_1, Priority::change);
    // Waits behind the pan's stop when the line goes. It must not turn up on the new line, where
    // it would act long after it was asked for.
    writer.submit(PRESET_3, Priority::change);
    ASSERT_TRUE(news.wait_for(2)) << ::testing::PrintToString(news.news());
    EXPECT_EQ(writer.state(), LineState::reopening);
    // At least five refusals have happened before the server is back, yet the list checked below
    // holds a single "failed".
    while (refusals < 5) {
        std::this_thread::sleep_for(1ms);
    }
    server_back = true;
    ASSERT_TRUE(news.wait_for(3)) << ::testing::PrintToString(news.news());
    writer.drain();
    // The tilt is named with the pan although nobody asked for its stop: its motion had been
    // written and not ended, so it was owed when the line was lost.
    EXPECT_EQ(news.news(), (std::vector<std::string>{
                               "lost: tcp://127.0.0.1:4001: connection lost",
                               "failed: cannot connect to 127.0.0.1:4001: Connection refused",
                               "back 1 (pan, tilt)"}));
    EXPECT_EQ(first_line, "01 C0 81 31 8D 01 C0 84 1D 9E");
    EXPECT_EQ(second_line, "01 83 7C 01 86 79");
    EXPECT_EQ(unstopped_text(writer.log().unstopped()), "");
    EXPECT_EQ(writer.state(), LineState::up);
    // A hold's repeat that comes after the stops does not move the dome
    // again; its holder's next request does.
    EXPECT_FALSE(writer.submit(PAN_WEST_1, Priority::repeat));
    writer.drain();
    EXPECT_EQ(second_line, "01 83 7C 01 86 79");
    EXPECT_TRUE(writer.submit(PAN_WEST_1, Priority::change));
    writer.drain();
    EXPECT_TRUE(writer.submit(PAN_WEST_1, Priority::repeat));
    writer.drain();
    EXPECT_EQ(second_line, "01 83 7C 01 86 79 01 C0 81 31 8D 01 C0 81 31 8D");
}

// A device server that never answers holds an opening for seconds; the end
// calls it off, so a command ends at once.
TEST(ReopeningEnd, CloseCallsOffAnOpeningUnderWay) {
    std::string line;
    auto first = std::make_unique<FakePort>(line);
    first->lost = true;
    // Held by shared pointers copied into the opener, so they live as long as it does, even if it
    // is still running when the end is closed or gone.
    auto opening = std::make_shared<std::atomic<bool>>(false);
    auto called_off = std::make_shared<std::atomic<bool>>(false);
    auto end = std::make_unique<ReopeningEnd>(
        std::move(first),
        [opening, called_off](const OpeningCancel& cancel) -> std::unique_ptr<SerialPort> {
            *opening = true;
            // Waits up to 5 s, 500 times 10 ms, unless it is cancelled, and then fails like an
            // opening that got no answer.
            for (int waits = 0; waits < 500 && !cancel.cancelled(); ++waits) {
                std::this_thread::sleep_for(10ms);
            }
            *called_off = cancel.cancelled();
            throw IoError("no answer to the COM port negotiation");
        },
        std::vector<Duration>{1ms});
    // The failed write is what makes the end start opening the line again.
    EXPECT_THROW(end->write(PAN_STOP_1), LineLost);
    // The opener has to be running before the close, or there would be nothing to call off. It
    // gets up to a second to start.
    for (int waits = 0; waits < 200 && !*opening; ++waits) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(*opening);
    end->close();
    // Polled for up to a second, well short of the opener's own 5 s. The flag becomes true only if
    // the opener saw the cancel.
    for (int waits = 0; waits < 100 && !*called_off; ++waits) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(*called_off) << "the opening was not called off";
}

TEST(ReopeningEnd, WhileDownEveryWriteFailsAtOnce) {
    std::string line;
    auto first = std::make_unique<FakePort>(line);
    first->lost = true;
    ReopeningEnd end(
        std::move(first),
        [](const OpeningCancel&) -> std::unique_ptr<SerialPort> { throw IoError("refused"); },
        {1h});
    EXPECT_THROW(end.write(PAN_STOP_1), LineLost);
    // The first write found the loss on the port; this one fails because the end already knows
    // that it is down. It does not wait for the next opening, an hour away.
    EXPECT_THROW(end.write(PAN_STOP_1), LineLost);
    EXPECT_THROW(end.check(), LineLost);
    EXPECT_FALSE(end.up());
    EXPECT_TRUE(end.reopening());
    end.close();
    // After close no opening is pending any more, so the end is neither up nor reopening.
    EXPECT_FALSE(end.reopening());
    EXPECT_EQ(line, "");
}

// Through the driver: a dome stopped while its line is lost is still to
// stop, and named at the end.
TEST(Stops, AStopThatMetALostLineIsStillOwed) {
    const DriverLibrary driver(speed_dome_library_path);
    LineNeverBack line;
    LineWriter& writer = line.writer;
    WriterSink sink(writer);
    // The sessions get the writer's own log, so what the driver moved and what the line really
    // took are kept in one record.
    DomeSessions domes(driver, sink, 1, std::nullopt, &writer.log());
    domes.apply(1, request("move -5000 0 0"));
    // The move has to be on the line before it is lost, or there would be no motion to owe a stop
    // for.
    writer.drain();
    line.port.lost = true;
    domes.stop_all();
    writer.drain();
    EXPECT_EQ(line.written, "01 86 79 01 C0 81 31 8D");
    // Only the pan is named: the tilt's stop went out with the first move, and the pan's met the
    // lost line.
    EXPECT_EQ(unstopped_text(writer.log().unstopped()),
              "domectl: dome 1 may still be moving (pan): its stop could not be sent\n");
}

}  // namespace
}  // namespace domectl::motion
