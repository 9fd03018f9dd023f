// SPDX-License-Identifier: Apache-2.0
#include "control/motion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <unistd.h>
#endif

#include "interface/instance.hpp"
#include "protocol/command_codes.hpp"
#include "support/instance_fixture.hpp"

namespace speed_dome {
namespace {

using testing::Frames;

// Drives move_ptz with pan, tilt and zoom demands and checks the frames and trace lines of each
// call. The result depends on earlier calls, since the instance remembers its last motion: a
// changed direction needs a stop first, and an ended motion is stopped once. The order of the
// moves within a test therefore matters. The last test replaces stdout itself to check how trace
// lines and frames interleave under different buffering.
class Motion : public testing::InstanceTest {
  protected:
    // Moves, and gives the frames and the trace lines of that one call.
    Frames move(std::int32_t pan, std::int32_t tilt, std::int32_t zoom,
                std::string* trace = nullptr) {
        ::testing::internal::CaptureStdout();
        // The capture has to be open before this call and read right after it, as it would
        // otherwise collect the trace of other moves too.
        EXPECT_EQ(move_ptz(instance, pan, tilt, zoom), 0);
        const std::string out = ::testing::internal::GetCapturedStdout();
        if (trace != nullptr) {
            *trace = out;
        }
        // Emptying the recorder here lets each expectation list the frames of one call alone.
        return recorder.take();
    }

    // A new instance answers its first idle call with a pan stop and a tilt stop. This uses them
    // up, so the tests that follow see only what their own moves cause.
    void start_idle() { move(0, 0, 0); }
};

const Frames kPanStop = {{0x01, 0x83, 0x7C}};

TEST_F(Motion, FirstIdleCallStopsBothAxesOnce) {
    EXPECT_EQ(move(0, 0, 0), (Frames{{0x01, 0x83, 0x7C}, {0x01, 0x86, 0x79}}));
    EXPECT_EQ(move(0, 0, 0), Frames{});
}

TEST_F(Motion, PanWestThenReleaseSendsOneSpeedFrameThenOneStop) {
    start_idle();
    std::string trace;
    // A speed frame has five bytes: address, 0xC0, direction, speed and a last byte that brings
    // the sum to 0 modulo 256. Here 0x01 + 0xC0 + 0x81 + 0x31 + 0x8D = 0x200, and the demand of
    // 5000 became speed 0x31, which is 49.
    EXPECT_EQ(move(-5000, 0, 0, &trace), (Frames{{0x01, 0xC0, 0x81, 0x31, 0x8D}}));
    EXPECT_EQ(trace, "Pan\n");
    EXPECT_EQ(move(0, 0, 0, &trace), kPanStop);
    // Stop frames leave no trace line; only speed frames do.
    EXPECT_EQ(trace, "");
    EXPECT_EQ(move(0, 0, 0), Frames{});
}

TEST_F(Motion, ReversalStopsBeforeTheNewDirection) {
    start_idle();
    EXPECT_EQ(move(5000, 0, 0), (Frames{{0x01, 0xC0, 0x82, 0x31, 0x8C}}));
    EXPECT_EQ(move(-5000, 0, 0), (Frames{{0x01, 0x83, 0x7C}, {0x01, 0xC0, 0x81, 0x31, 0x8D}}));
    // and back again, for tilt as well
    EXPECT_EQ(move(0, 3000, 0), (Frames{{0x01, 0x83, 0x7C}, {0x01, 0xC0, 0x84, 0x1D, 0x9E}}));
    // The stop belongs to the axis that was moving: 0x86 for tilt here, 0x83 for pan above.
    EXPECT_EQ(move(0, -3000, 0), (Frames{{0x01, 0x86, 0x79}, {0x01, 0xC0, 0x85, 0x1D, 0x9D}}));
}

TEST_F(Motion, ARepeatedDemandRepeatsItsFrameAndTrace) {
    start_idle();
    for (int i = 0; i < 2; ++i) {
        std::string trace;
        EXPECT_EQ(move(0, 3000, 0, &trace), (Frames{{0x01, 0xC0, 0x84, 0x1D, 0x9E}}));
        EXPECT_EQ(trace, "Tilt\n");
    }
}

TEST_F(Motion, PanAndTiltTogetherSendPanFirst) {
    start_idle();
    std::string trace;
    // A full demand of 10000 gives speed 0x63, which is 99, and the small demand of 150 still
    // gives 1.
    EXPECT_EQ(move(10000, -150, 0, &trace),
              (Frames{{0x01, 0xC0, 0x82, 0x63, 0x5A}, {0x01, 0xC0, 0x85, 0x01, 0xB9}}));
    EXPECT_EQ(trace, "Pan\nTilt\n");
}

TEST_F(Motion, ZoomRepeatsWhileIdleAndStopsOnce) {
    start_idle();
    EXPECT_EQ(move(0, 0, 1), (Frames{{0x01, 0x8A, 0x75}}));
    // Only the sign of the zoom demand counts, so 7 sends the same frame as 1.
    EXPECT_EQ(move(0, 0, 7), (Frames{{0x01, 0x8A, 0x75}}));
    EXPECT_EQ(move(0, 0, -1), (Frames{{0x01, 0x8B, 0x74}}));
    EXPECT_EQ(move(0, 0, 0), (Frames{{0x01, 0x8C, 0x73}}));
    EXPECT_EQ(move(0, 0, 0), Frames{});
}

TEST_F(Motion, ZoomWaitsForTheCallAfterAPanEnds) {
    start_idle();
    move(5000, 0, 0);
    // The call that ends the pan sends just the pan stop; the zoom demand takes effect when it is
    // repeated.
    EXPECT_EQ(move(0, 0, 1), kPanStop);
    EXPECT_EQ(move(0, 0, 1), (Frames{{0x01, 0x8A, 0x75}}));
}

TEST_F(Motion, ZoomDuringPanIsNotSentButStillStops) {
    start_idle();
    EXPECT_EQ(move(5000, 0, 1), (Frames{{0x01, 0xC0, 0x82, 0x31, 0x8C}}));
    // The zoom start was held back during the pan, yet its demand was remembered, so its stop goes
    // out in the same call as the pan stop.
    EXPECT_EQ(move(0, 0, 0), (Frames{{0x01, 0x83, 0x7C}, {0x01, 0x8C, 0x73}}));
}

TEST_F(Motion, ExtremeDemandsGiveTopSpeed) {
    start_idle();
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    // The lowest 32-bit value has no positive counterpart in that type, so its magnitude cannot be
    // had by plain negation. Both axes must still reach 0x63, and the zoom demand is held back as
    // during any pan.
    EXPECT_EQ(move(kMin, kMax, kMin),
              (Frames{{0x01, 0xC0, 0x81, 0x63, 0x5B}, {0x01, 0xC0, 0x84, 0x63, 0x58}}));
}

TEST_F(Motion, WorksWithoutASendFunction) {
    DriverInstance* silent = create_instance(&recorder, nullptr, nullptr);
    ASSERT_NE(silent, nullptr);
    // The state must advance as if the frames had gone out, and the call still returns 0.
    EXPECT_EQ(move_ptz(*silent, -5000, 0, 0), 0);
    EXPECT_EQ(silent->lastPanCode, PAN_WEST);
    EXPECT_EQ(silent->lastPan, -5000);
    release_instance(silent);
    EXPECT_TRUE(recorder.frames.empty());
}

#if defined(__GLIBC__)
// Standard output swapped for a file with a buffer of a given mode and size,
// so the trace lines meet every room a buffer can have left.
class SwappedStdout {
  public:
    // At least one byte is allocated even for size 0, while setvbuf is given the size asked for.
    SwappedStdout(int mode, std::size_t size) : buffer_(std::max<std::size_t>(size, 1)) {
        stream_ = std::tmpfile();
        // The buffering has to be set before anything is written to the stream.
        std::setvbuf(stream_, mode == _IONBF ? nullptr : buffer_.data(), mode, size);
        saved_ = stdout;
        stdout = stream_;
    }
    ~SwappedStdout() {
        // The old stream goes back first, so stdout never refers to a closed file. The buffer is a
        // member and so outlives the fclose, which may still flush from it.
        stdout = saved_;
        std::fclose(stream_);
    }
    SwappedStdout(const SwappedStdout&) = delete;
    SwappedStdout& operator=(const SwappedStdout&) = delete;

    // What has reached the file, after a flush.
    std::string text() {
        std::fflush(stream_);
        return on_file();
    }

    // What has reached the file so far.
    std::string on_file() const {
        std::string text(4096, '\0');
        // Reads at offset 0 without moving the file position, so the stream's next write still
        // lands at the end. It sees only what has left the buffer.
        const ssize_t got = pread(fileno(stream_), text.data(), text.size(), 0);
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return text;
    }

  private:
    std::vector<char> buffer_;
    std::FILE* stream_ = nullptr;
    std::FILE* saved_ = nullptr;
};

// How much trace each frame found on the file before it.
struct TraceAtEachFrame {
    SwappedStdout* out = nullptr;
    std::vector<std::size_t> positions;

    // Runs inside move_ptz, so the file size shows which trace lines were already out when this
    // frame was sent.
    static void send(void* context, const std::uint8_t*, std::int32_t) {
        auto* self = static_cast<TraceAtEachFrame*>(context);
        self->positions.push_back(self->out->on_file().size());
    }
};

TEST(MotionTrace, LinesFallBetweenTheFramesWhateverRoomTheStreamHas) {
    struct Buffering {
        int mode;
        std::size_t size;
    };
    std::vector<Buffering> bufferings = {{_IONBF, 0}, {_IOLBF, 64}, {_IOFBF, 4096}};
    // The lines are 4 and 5 bytes long, so buffers of 1 to 12 bytes fill up before, inside and at
    // the end of a line.
    for (std::size_t size = 1; size <= 12; ++size) {
        bufferings.push_back({_IOFBF, size});
    }
    for (const Buffering& buffering : bufferings) {
        SwappedStdout out(buffering.mode, buffering.size);
        TraceAtEachFrame frames{&out, {}};
        DriverInstance instance;
        instance.context = &frames;
        instance.send = &TraceAtEachFrame::send;
        move_ptz(instance, 10000, -150, 0);  // pan frame, Pan, tilt frame, Tilt
        move_ptz(instance, 10000, -150, 0);
        move_ptz(instance, 0, 3000, 0);   // PAN_STOP, TILT_STOP, tilt frame, Tilt
        move_ptz(instance, -5000, 0, 0);  // TILT_STOP, pan frame, Pan
        EXPECT_EQ(out.text(), "Pan\nTilt\nPan\nTilt\nTilt\nPan\n")
            << "mode " << buffering.mode << ", buffer " << buffering.size;
        // A stream that is not fully buffered has each line out before the
        // next frame; a full buffer keeps the lines until it fills.
        if (buffering.mode != _IOFBF) {
            // Each position is the sum of the lines before that frame: Pan with its newline is 4
            // bytes and Tilt 5, so the second frame finds 4 and the third 9. The three 18s are the
            // two stops and the tilt frame of the third move, as stops add no text.
            EXPECT_EQ(frames.positions, (std::vector<std::size_t>{0, 4, 9, 13, 18, 18, 18, 23, 23}))
                << "mode " << buffering.mode;
        } else if (buffering.size == 4096) {
            // All 27 bytes fit in this buffer, so each of the nine frames finds the file empty.
            EXPECT_EQ(frames.positions, std::vector<std::size_t>(9, 0));
        }
    }
}
#endif

}  // namespace
}  // namespace speed_dome
