// SPDX-License-Identifier: Apache-2.0
// domectl listen as the dome on a line fed by run, and on a terminal with
// its status line (its captures are cases in cases/captures.json).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/background_process.hpp"
#include "support/build_paths.hpp"
#include "support/golden.hpp"
#include "support/pipe.hpp"
#include "support/pty_pair.hpp"
#include "support/temporary_directory.hpp"

namespace domectl::testing {
namespace {

using namespace std::chrono_literals;

bool line_is_raw(const PtyPair& pty) { return (pty.settings().c_lflag & ICANON) == 0; }

// Two lines, as on a bench with two adapters: run sends the tour down one,
// the test carries every byte across, listen reads the other.
TEST(Listen, HearsTheTourThatRunSendsDownALine) {
    PtyPair sending;
    PtyPair receiving;
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(nothing, 0);
    Pipe heard(Pipe::ReadEnd::nonblocking);
    Pipe complaints(Pipe::ReadEnd::nonblocking);
    BackgroundProcess listen(build_paths::domectl, {"listen", "--port", receiving.path()}, nothing,
                             heard.write, complaints.write);
    heard.close_write();
    complaints.close_write();
    // Until listen has set its line raw, the terminal would cook the bytes.
    std::string early;
    read_until(complaints.read, early,
               [&](const std::string& text) { return !text.empty() || line_is_raw(receiving); });
    ASSERT_TRUE(line_is_raw(receiving)) << early;

    BackgroundProcess run(build_paths::domectl,
                          {"run", "--port", sending.path(), "--leave-moving",
                           std::string(build_paths::examples_dir) + "/tour.domectl"},
                          nothing, nothing, nothing);
    std::size_t carried = 0;
    auto carry = [&] {
        char buffer[256];
        for (ssize_t count; (count = read(sending.master(), buffer, sizeof buffer)) > 0;) {
            ASSERT_EQ(write(receiving.master(), buffer, static_cast<std::size_t>(count)), count);
            carried += static_cast<std::size_t>(count);
        }
    };
    std::string states;
    // What a dome makes of the sample tour, change by change.
    const std::string expected = golden("tour_states.txt");
    // The tour's own waits take 5.5 s of the line's time.
    const bool all_heard = read_until(
        heard.read, states, [&](const std::string& text) { return text.size() >= expected.size(); },
        kWaitLimit + 10s, carry);
    EXPECT_EQ(run.wait(), 0);
    carry();
    EXPECT_TRUE(all_heard) << states;

    // Ctrl-C ends it cleanly.
    listen.signal(SIGINT);
    EXPECT_EQ(listen.wait(), 0);
    states += read_available(heard.read);
    EXPECT_EQ(states, expected);
    EXPECT_EQ(carried, 107U) << "the tour is 29 short frames and 4 speed frames";
    EXPECT_EQ(read_available(complaints.read), "");
    close(nothing);
}

// listen --pty is the dome and its line in one: it makes the pair, says
// what to give run's --port, hears every run that opens it (one closing it
// is no hang-up), and takes its link away when it ends.
TEST(Listen, APseudoTerminalOfItsOwnIsTheDomesLine) {
    const TemporaryDirectory scratch;
    const std::string link = (scratch.path() / "dome-line").string();
    const std::string script = scratch.file("west.domectl", "move -5000 0 0\nmove 0 0 0\n");
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(nothing, 0);
    Pipe heard(Pipe::ReadEnd::nonblocking);
    Pipe told(Pipe::ReadEnd::nonblocking);
    BackgroundProcess listen(build_paths::domectl, {"listen", "--pty", link}, nothing, heard.write,
                             told.write);
    heard.close_write();
    told.close_write();
    std::string said;
    ASSERT_TRUE(read_until(told.read, said, [](const std::string& text) {
        return text.ends_with(" ...\n");
    })) << said;
    const std::string start = "dome listening on " + link + " (/dev/pts/";
    ASSERT_TRUE(said.starts_with(start)) << said;
    EXPECT_TRUE(said.ends_with("): domectl run --port " + link + " ...\n")) << said;

    std::string states;
    for (const int times : {1, 2}) {
        BackgroundProcess run(build_paths::domectl,
                              {"run", "--port", link, "--leave-moving", script}, nothing, nothing,
                              nothing);
        EXPECT_EQ(run.wait(), 0);
        EXPECT_TRUE(read_until(heard.read, states, [&](const std::string& text) {
            return count_of(text, "address 1  pan west speed 49\n") == static_cast<unsigned>(times);
        })) << states;
    }
    listen.signal(SIGTERM);
    EXPECT_EQ(listen.wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link))) << link;
    close(nothing);
}

// Read from a terminal, decode and listen say so once on standard error,
// and take the frames typed in hex, with or without 0x.
TEST(Listen, DecodeAndListenReadFramesTypedAtATerminal) {
    struct Case {
        const char* command;
        const char* heard;
    };
    const Case cases[] = {
        {"decode",
         "01 C0 81 31 8D  address 1  PAN_WEST speed 49\n"
         "01 86 79  address 1  TILT_STOP\n"},
        {"listen", "address 1  pan west speed 49\naddress 1  tilt stopped\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        PtyPair keyboard;
        Pipe out(Pipe::ReadEnd::nonblocking);
        Pipe err(Pipe::ReadEnd::nonblocking);
        BackgroundProcess process(build_paths::domectl, {c.command}, keyboard.slave(), out.write,
                                  err.write);
        out.close_write();
        err.close_write();
        const std::string typed = "01 C0 81 31 8D\n0x01 0x86 0X79\n\x04";
        ASSERT_EQ(write(keyboard.master(), typed.data(), typed.size()),
                  static_cast<ssize_t>(typed.size()));
        EXPECT_EQ(process.wait(), 0);
        EXPECT_EQ(read_available(out.read), c.heard);
        EXPECT_EQ(read_available(err.read), "reading frames typed in hex; Ctrl-D ends\n");
    }
}

// A terminal resized while the line is quiet gets the status line drawn
// anew at its width.
TEST(Listen, TheStatusLineFollowsAResizedTerminal) {
    PtyPair screen;
    const winsize wide{24, 200, 0, 0};
    ASSERT_EQ(ioctl(screen.master(), TIOCSWINSZ, &wide), 0);
    Pipe input(Pipe::ReadEnd::nonblocking);
    BackgroundProcess listen(build_paths::domectl, {"listen"}, input.read, screen.slave(),
                             screen.slave());
    // Domes 1 and 2.
    ASSERT_EQ(write(input.write, "\x01\xC0\x81\x31\x8D\x02\x83\x7B", 8), 8);
    std::string shown;
    ASSERT_TRUE(read_until(screen.master(), shown, [](const std::string& text) {
        return text.ends_with("listening  2 frames, 0 stray  |  1: pW49  |  2: p0");
    })) << shown;
    const winsize narrow{24, 40, 0, 0};
    ASSERT_EQ(ioctl(screen.master(), TIOCSWINSZ, &narrow), 0);
    const std::size_t before = shown.size();
    // The rows the wider line rewrapped into are cleared, and the line ends
    // up fitted to the new width (a slow machine may draw it once more on
    // the way).
    EXPECT_TRUE(read_until(screen.master(), shown, [before](const std::string& text) {
        return text.find("\r\x1b[1A\x1b[J", before) != std::string::npos &&
               text.ends_with("\r\x1b[Klistening  2 frames, 0 stray  |  +2 mor");
    })) << shown;
    input.close_write();
    EXPECT_EQ(listen.wait(), 0);
}

// On a terminal a status line stays below the changes; whichever way
// listen ends, that line is finished.
TEST(Listen, KeepsAStatusLineOnATerminal) {
    const char* const endings[] = {"end of input", "Ctrl-C"};
    for (const char* ending : endings) {
        SCOPED_TRACE(ending);
        PtyPair screen;
        Pipe input(Pipe::ReadEnd::nonblocking);
        BackgroundProcess listen(build_paths::domectl, {"listen"}, input.read, screen.slave(),
                                 screen.slave());
        ASSERT_EQ(write(input.write, "\x01\xC0\x81\x31\x8D", 5), 5);
        std::string shown;
        ASSERT_TRUE(read_until(screen.master(), shown, [](const std::string& text) {
            return text.find("1 frame, 0 stray") != std::string::npos;
        })) << shown;
        if (std::string(ending) == "Ctrl-C") {
            listen.signal(SIGINT);
        } else {
            input.close_write();
        }
        EXPECT_EQ(listen.wait(), 0);
        shown += read_available(screen.master());

        EXPECT_NE(shown.find("\r\x1b[Kaddress 1  pan west speed 49\r\n"), std::string::npos)
            << shown;
        const std::string last = "\r\x1b[Klistening  1 frame, 0 stray  |  1: pW49\r\n";
        ASSERT_GE(shown.size(), last.size()) << shown;
        EXPECT_EQ(shown.substr(shown.size() - last.size()), last) << shown;
    }
}

// Every dome seen has a field of its own on the status line, as many as
// the terminal's width takes; the line is cut to that width, never wrapped.
TEST(Listen, TheStatusLineShowsEveryDomeThatFits) {
    struct Case {
        unsigned short columns;
        const char* last;
    };
    const Case cases[] = {
        {200,
         "listening  10 frames, 1 stray  |  1: pW49 t0 B5  |  2: p0  |  3: z- f+ i+ m1  |  200: "
         "pE200(>99)"},
        {70, "listening  10 frames, 1 stray  |  1: pW49 t0 B5  |  2: p0  |  +2 more"},
        {40, "listening  10 frames, 1 stray  |  +4 mo"},
    };
    // Dome 3 gets the menu key sequence; dome 200 an impossible speed.
    const std::string frames = std::string(
        "\x01\xC0\x81\x31\x8D\x01\x86\x79\x01\xB9\x46\x02\x83\x7B\x03\x8A\x73\xFF"
        "\x03\x90\x6D\x03\x87\x76\x03\x8B\x72\x03\x91\x6C"
        "\xC8\xC0\x82\xC8\x2E",
        35);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        PtyPair screen;
        const winsize size{24, c.columns, 0, 0};
        ASSERT_EQ(ioctl(screen.master(), TIOCSWINSZ, &size), 0);
        Pipe input(Pipe::ReadEnd::nonblocking);
        BackgroundProcess listen(build_paths::domectl, {"listen"}, input.read, screen.slave(),
                                 screen.slave());
        ASSERT_EQ(write(input.write, frames.data(), frames.size()),
                  static_cast<ssize_t>(frames.size()));
        input.close_write();
        // The listing is far smaller than what the terminal holds unread.
        EXPECT_EQ(listen.wait(), 0);
        const std::string shown = read_available(screen.master());

        const std::string last = "\r\x1b[K" + std::string(c.last) + "\r\n";
        ASSERT_GE(shown.size(), last.size()) << shown;
        EXPECT_EQ(shown.substr(shown.size() - last.size()), last) << shown;
        // Every drawing of the status line fits, the last one and all before.
        for (std::size_t at = shown.find("\r\x1b[Klistening"); at != std::string::npos;
             at = shown.find("\r\x1b[Klistening", at + 1)) {
            const std::size_t end = shown.find_first_of("\r\n", at + 1);
            EXPECT_LT(end - at - 4, c.columns) << shown.substr(at + 4, end - at - 4);
        }
    }
}

}  // namespace
}  // namespace domectl::testing
