// SPDX-License-Identifier: Apache-2.0
// domectl run on a line: several domes, and what it leaves on the line when
// it ends early (a signal, a failed write), or when its standard streams
// were closed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/background_process.hpp"
#include "support/build_paths.hpp"
#include "support/bytes.hpp"
#include "support/golden.hpp"
#include "support/pipe.hpp"
#include "support/pty_pair.hpp"
#include "support/temporary_directory.hpp"
#include "test_support/expected_table.hpp"

namespace domectl::testing {
namespace {

using Arguments = std::vector<std::string>;

// A descriptor the child gets as one of its standard streams.
class Descriptor {
  public:
    Descriptor(const char* path, int flags) : fd_(open(path, flags | O_CLOEXEC)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(fd_); }
    int fd() const { return fd_; }

  private:
    int fd_;
};

// domectl run --port in the background with the script in a file: the
// test holds the line's other end and the pipes of its output and errors.
// An out or err of kClosed leaves that stream closed in the child.
class RunOnALine {
  public:
    static constexpr int kPipe = -2;
    static constexpr int kClosed = -1;

    RunOnALine(const std::string& script, const Arguments& options, int out = kPipe,
               int err = kPipe) {
        Arguments arguments{"run", "--port", line_.path()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(directory_.file("script.domectl", script));
        process_ = std::make_unique<BackgroundProcess>(build_paths::domectl, arguments, null_.fd(),
                                                       out == kPipe ? out_.write : out,
                                                       err == kPipe ? err_.write : err);
        out_.close_write();
        err_.close_write();
    }

    // Waits until the line has carried count bytes.
    bool line_carries(std::size_t count) {
        return read_until(line_.master(), sent_,
                          [count](const std::string& bytes) { return bytes.size() >= count; });
    }

    // Waits until standard output (a pipe) has shown text.
    bool prints(const std::string& text) {
        return read_until(out_.read, out_text_, [&text](const std::string& out) {
            return out.find(text) != std::string::npos;
        });
    }

    void signal(int number) const { process_->signal(number); }

    int finish() {
        const int status = process_->wait();
        sent_ += read_available(line_.master());
        out_text_ += read_available(out_.read);
        err_text_ = read_available(err_.read);
        if (status == -1) {
            ADD_FAILURE() << "the line carried " << hex_of(line()) << "\noutput "
                          << printable(out_text_) << "\nerrors " << printable(err_text_);
        }
        return status;
    }

    Bytes line() const { return Bytes(sent_.begin(), sent_.end()); }
    const std::string& out() const { return out_text_; }
    const std::string& err() const { return err_text_; }

  private:
    PtyPair line_;
    TemporaryDirectory directory_;
    Descriptor null_{"/dev/null", O_RDONLY};
    Pipe out_{Pipe::ReadEnd::nonblocking};
    Pipe err_{Pipe::ReadEnd::nonblocking};
    std::unique_ptr<BackgroundProcess> process_;
    std::string sent_;
    std::string out_text_;
    std::string err_text_;
};

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

using speed_dome::testing::frames::PAN_STOP;
// The idle tilt's stop and the pan west at speed 49, for dome 1.
const Bytes PAN_WEST_STARTED =
    joined({speed_dome::testing::frames::TILT_STOP, speed_dome::testing::frames::PAN_WEST_49});

TEST(RunEndingEarly, ASignalDuringAWaitStopsThePanAndExitsWithTheSignal) {
    struct Case {
        int signal;
        int status;
    };
    const Case cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        RunOnALine run("move -5000 0 0\nwait 5000\n", {});
        ASSERT_TRUE(run.line_carries(PAN_WEST_STARTED.size()));
        run.signal(c.signal);
        EXPECT_EQ(run.finish(), c.status) << run.err();
        EXPECT_EQ(hex_of(run.line()), hex_of(joined({PAN_WEST_STARTED, PAN_STOP})));
        EXPECT_EQ(run.err(), "");
    }
}

TEST(RunEndingEarly, EveryDomeItAddressedIsStopped) {
    // Dome 1 pans; dome 2 focuses and opens its iris; dome 3 only recalls a
    // preset and has nothing to stop.
    RunOnALine run(
        "move -5000 0 0\n"
        "address 2\n"
        "focus 1\n"
        "iris -1\n"
        "address 3\n"
        "preset-a 1\n"
        "wait 5000\n",
        {});
    const Bytes started =
        joined({PAN_WEST_STARTED, {0x02, 0x87, 0x77, 0x02, 0x90, 0x6E}, {0x03, 0xB4, 0x49}});
    ASSERT_TRUE(run.line_carries(started.size()));
    run.signal(SIGINT);
    EXPECT_EQ(run.finish(), 130) << run.err();
    // Dome 1's pan, then dome 2's focus and iris.
    EXPECT_EQ(hex_of(run.line()),
              hex_of(joined({started, PAN_STOP, {0x02, 0x89, 0x75, 0x02, 0x92, 0x6C}})));
}

TEST(RunEndingEarly, AFailedWriteOfTheEchoStopsTheDomeAndSaysSo) {
    Descriptor full("/dev/full", O_WRONLY);
    RunOnALine run("move -5000 0 0\nwait 5000\n", {"--echo"}, full.fd());
    EXPECT_EQ(run.finish(), 1);
    EXPECT_EQ(run.err(), "domectl: standard output: No space left on device\n");
    EXPECT_EQ(hex_of(run.line()), hex_of(joined({PAN_WEST_STARTED, PAN_STOP})));
}

TEST(RunEndingEarly, AReaderOfTheOutputThatGoesAwayStopsTheDomeToo) {
    Pipe gone;
    gone.close_read();
    RunOnALine run("move -5000 0 0\nwait 5000\n", {"--echo"}, gone.write);
    // A failed write like any other, not the end of domectl on the spot.
    EXPECT_EQ(run.finish(), 1);
    EXPECT_EQ(run.err(), "domectl: standard output: Broken pipe\n");
    EXPECT_EQ(hex_of(run.line()), hex_of(joined({PAN_WEST_STARTED, PAN_STOP})));
}

TEST(RunEnding, TheEndOfTheScriptStopsWhatItLeftMovingUnlessToldNotTo) {
    // A panel key's pan too: after the move's stop the driver holds pan at
    // rest and would send nothing for it.
    const char* script = "move -5000 0 0\nmove 0 0 0\npress WEST\nexec 19 5\n";
    const Bytes played = joined({PAN_WEST_STARTED, PAN_STOP, {0x01, 0x81, 0x7E, 0x01, 0x87, 0x78}});
    struct Case {
        Arguments options;
        Bytes line;
        const char* err;
    };
    const Case cases[] = {
        {{}, joined({played, {0x01, 0x89, 0x76}, PAN_STOP}), ""},
        {{"--leave-moving"}, played, "domectl: --leave-moving: left moving: dome 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        RunOnALine run(script, c.options);
        EXPECT_EQ(run.finish(), 0) << run.err();
        EXPECT_EQ(hex_of(run.line()), hex_of(c.line));
        EXPECT_EQ(run.err(), c.err);
    }
}

TEST(RunStandardStreams, WithAPortEachEchoedFrameIsPrintedAsItGoes) {
    RunOnALine run("focus 1\nwait 5000\n", {"--echo"});
    EXPECT_TRUE(run.prints("01 87 78  address 1  FOCUS_PLUS\n")) << "while the wait lasts";
    run.signal(SIGTERM);
    EXPECT_EQ(run.finish(), 143);
    EXPECT_EQ(run.out(), "01 87 78  address 1  FOCUS_PLUS\n01 89 76  address 1  FOCUS_STOP\n");
}

TEST(RunStandardStreams, ClosedOnesNeverBecomeTheLine) {
    // With standard output closed, the port would open as descriptor 1 and
    // the driver's "Pan" would go down the line; with standard error
    // closed, the refusal's message would.
    struct Case {
        const char* what;
        int out;
        int err;
    };
    const Case cases[] = {
        {"standard output closed", RunOnALine::kClosed, RunOnALine::kPipe},
        {"standard error closed", RunOnALine::kPipe, RunOnALine::kClosed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOnALine run("move -5000 0 0\npreset-a 9\nmove 0 0 0\n", {}, c.out, c.err);
        EXPECT_EQ(run.finish(), 0) << run.err();
        EXPECT_EQ(hex_of(run.line()), hex_of(joined({PAN_WEST_STARTED, PAN_STOP})));
    }
}

TEST(RunManyDomes, OnALineTheFramesGoOutInScriptOrder) {
    RunOnALine run(golden("many_domes.domectl"), {});
    EXPECT_EQ(run.finish(), 0) << run.err();
    // Then dome 2's iris, left open, is stopped.
    EXPECT_EQ(hex_of(run.line()),
              "01 86 79 01 C0 81 31 8D 02 87 77 02 90 6E 01 83 7C 02 89 75 "
              "FF A9 58 02 83 7B 02 86 78 02 92 6C");
    EXPECT_EQ(run.out(), "Pan\n");
}

}  // namespace
}  // namespace domectl::testing
