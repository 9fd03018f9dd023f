// SPDX-License-Identifier: Apache-2.0
// domectl interactive on a pseudo-terminal, as a user at a keyboard runs
// it: keys in, frames and the status line out, and the terminal as it was
// whichever way it ends.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/background_process.hpp"
#include "support/build_paths.hpp"
#include "support/bytes.hpp"
#include "support/child_process.hpp"
#include "support/pty_pair.hpp"
#include "support/temporary_directory.hpp"
#include "test_support/expected_table.hpp"

namespace domectl::testing {
namespace {

using namespace std::chrono_literals;

// Listed on the terminal, which ends each line with CR LF.
const std::string TILT_STOP_LINE =
    std::string(speed_dome::testing::frames::TILT_STOP_LISTING) + "\r\n";
const std::string WEST_LINE =
    std::string(speed_dome::testing::frames::PAN_WEST_49_LISTING) + "\r\n";
const std::string PAN_STOP_LINE =
    std::string(speed_dome::testing::frames::PAN_STOP_LISTING) + "\r\n";
const char LEFT[] = "\x1b[D";

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// domectl interactive with the pseudo-terminal as its controlling terminal,
// standard input and output.
class Interactive {
  public:
    explicit Interactive(std::vector<std::string> arguments)
        : before_(terminal_.settings()),
          process_(build_paths::domectl, with_command(std::move(arguments)), terminal_.slave(),
                   terminal_.slave(), terminal_.slave(), true) {}

    // Everything shown so far, "\r\n" line ends and escape sequences as sent.
    const std::string& screen() const { return screen_; }

    bool shows(const std::string& text, std::size_t times = 1) {
        return read_until(terminal_.master(), screen_,
                          [&](const std::string& shown) { return count_of(shown, text) >= times; });
    }

    bool started() { return shows("domectl interactive, address"); }

    // Whether what is shown comes to end with text, waiting for it a while.
    bool ends_with(const std::string& text) {
        return read_until(terminal_.master(), screen_,
                          [&](const std::string& shown) { return shown.ends_with(text); });
    }

    void resize(unsigned short columns) const {
        const winsize size{24, columns, 0, 0};
        ASSERT_EQ(ioctl(terminal_.master(), TIOCSWINSZ, &size), 0);
    }

    void keys(const std::string& keys) const {
        ASSERT_EQ(write(terminal_.master(), keys.data(), keys.size()),
                  static_cast<ssize_t>(keys.size()));
    }

    bool in_raw_mode() const {
        const termios now = terminal_.settings();
        return (now.c_lflag & (ICANON | ECHO | ISIG)) == 0;
    }

    bool settings_restored() const { return same_settings(before_, terminal_.settings()); }

    int finish() {
        const int status = process_.wait();
        screen_ += read_available(terminal_.master());
        if (status == -1) {
            ADD_FAILURE() << "the screen showed " << printable(screen_);
        }
        return status;
    }

    void signal(int number) const { process_.signal(number); }

  private:
    static std::vector<std::string> with_command(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "interactive");
        return arguments;
    }

    PtyPair terminal_;
    termios before_;
    BackgroundProcess process_;
    std::string screen_;
};

// The status line is cut to the terminal's width, and drawn anew when the
// terminal is resized while nothing else changes; the older frames go
// first, then the driver's trace, then the dome's fields are cut; the last
// frame and the hint to the keys stay whole. The width is the terminal's although the driver's
// standard output is a pipe, where its trace is caught.
TEST(Interactive, TheStatusLineFitsTheTerminal) {
    Interactive session({});
    session.resize(200);
    ASSERT_TRUE(session.started()) << session.screen();
    const std::string whole =
        "pan 0 tilt 0 zoom 0 | speed 5000 | zoom mode off | no frames yet | ? shows the keys, q "
        "quits";
    ASSERT_TRUE(session.ends_with("\r\x1b[K" + whole)) << session.screen();
    const std::size_t drawn = count_of(session.screen(), whole);
    session.resize(150);
    EXPECT_TRUE(session.shows("\r\x1b[K" + whole, drawn + 1)) << session.screen();
    // Narrowed under it, a terminal rewraps the line into two rows, which
    // both go.
    session.resize(60);
    EXPECT_TRUE(session.ends_with(
        "\r\x1b[1A\x1b[J\r\x1b[Kpan 0 tilt 0 zo | no frames yet | ? shows the keys, q quits"))
        << session.screen();
    // At 80 columns, moving: the older frames give way first, then the
    // trace, before the demand is cut.
    session.resize(80);
    session.keys(LEFT);
    EXPECT_TRUE(session.ends_with(
        "\r\x1b[Kpan -5000 tilt 0 zoom 0 | speed 5000 | zoom m | 01 C0 81 31 8D | move -5000 0 0"))
        << session.screen();
    // At 120 the trace has room again.
    session.resize(120);
    EXPECT_TRUE(
        session.ends_with("\r\x1b[Kpan -5000 tilt 0 zoom 0 | speed 5000 | zoom mode off | 01 C0 81 "
                          "31 8D, 01 C0 81 31 8D | "
                          "move -5000 0 0 | "
                          "driver: Pan"))
        << session.screen();
    session.keys("q");
    EXPECT_EQ(session.finish(), 0);
}

// The driver's trace, ten lines a second while an axis is held, stays off
// the scrolling screen unless asked for.
TEST(Interactive, TheDriversTraceIsInTheStatusLineUnlessShown) {
    for (const bool show : {false, true}) {
        SCOPED_TRACE(show ? "--trace=show" : "by default");
        Interactive session(show ? std::vector<std::string>{"--trace=show"}
                                 : std::vector<std::string>{});
        ASSERT_TRUE(session.started()) << session.screen();
        session.keys(LEFT);
        ASSERT_TRUE(session.shows(WEST_LINE, 2)) << session.screen();
        session.keys("q");
        EXPECT_EQ(session.finish(), 0);
        EXPECT_EQ(session.screen().find(WEST_LINE + "Pan\r\n") != std::string::npos, show)
            << session.screen();
        EXPECT_EQ(session.screen().find("| driver: Pan") != std::string::npos, !show)
            << session.screen();
    }
}

TEST(Interactive, MovesRepeatsTheDemandAndStops) {
    Interactive session({});
    ASSERT_TRUE(session.started()) << session.screen();
    EXPECT_TRUE(session.in_raw_mode());
    EXPECT_TRUE(session.shows("pan 0 tilt 0 zoom 0 | speed 5000 | zoom mode off"));

    session.keys(LEFT);
    // One key press; a held stick sends its demand again every 100 ms, and
    // the driver sends a speed frame each time.
    ASSERT_TRUE(session.shows(WEST_LINE, 4)) << session.screen();
    EXPECT_NE(session.screen().find(std::string(TILT_STOP_LINE) + WEST_LINE), std::string::npos)
        << "the first demand stops the idle axis first";
    EXPECT_TRUE(session.shows("pan -5000 tilt 0 zoom 0 | speed 5000 | zoom mode off | 01 "))
        << session.screen();

    session.keys(" ");
    ASSERT_TRUE(session.shows(PAN_STOP_LINE)) << session.screen();
    const std::size_t stopped_at = session.screen().find(PAN_STOP_LINE);
    // Nothing repeats once all axes rest. (A pause long enough for a few
    // repeats; under load it only finds less.)
    std::this_thread::sleep_for(500ms);
    session.keys("q");
    EXPECT_EQ(session.finish(), 0);
    EXPECT_EQ(session.screen().find(WEST_LINE, stopped_at), std::string::npos) << session.screen();
    EXPECT_EQ(count_of(session.screen(), PAN_STOP_LINE), 1U) << "q finds nothing left to stop";
    EXPECT_TRUE(session.settings_restored());
}

TEST(Interactive, KeysReachTheDriverAsAHostSendsThem) {
    Interactive session({});
    ASSERT_TRUE(session.started()) << session.screen();
    session.keys("3p5");
    EXPECT_TRUE(
        session.shows("01 B6 49  address 1  PRESET_TABLE_A preset 3\r\n"
                      "01 B9 46  address 1  PRESET_TABLE_B preset 5\r\n"))
        << session.screen();
    // The toggle turns NORTH into a zoom key.
    session.keys("tk");
    EXPECT_TRUE(
        session.shows("01 8A 75  address 1  ZOOM_PLUS\r\n"
                      "01 8C 73  address 1  ZOOM_STOP\r\n"))
        << session.screen();
    EXPECT_TRUE(session.shows("zoom mode on")) << session.screen();
    session.keys("mm");
    EXPECT_TRUE(
        session.shows("01 90 6F  address 1  IRIS_MINUS\r\n"
                      "01 87 78  address 1  FOCUS_PLUS\r\n"
                      "01 8B 74  address 1  ZOOM_MINUS\r\n"))
        << session.screen();
    session.keys("f");
    EXPECT_TRUE(session.shows("01 88 77  address 1  FOCUS_MINUS\r\n")) << session.screen();
    session.keys("p9");
    EXPECT_TRUE(session.shows("preset-b 9: refused, preset out of range (-2)")) << session.screen();
    session.keys("?");
    EXPECT_TRUE(session.shows("p then 1-7  preset N of table B\r\n")) << session.screen();
    // Leaving stops the focus that f started.
    session.keys("q");
    EXPECT_EQ(session.finish(), 0);
    EXPECT_NE(session.screen().find("01 89 76  address 1  FOCUS_STOP\r\n"), std::string::npos)
        << session.screen();
    EXPECT_TRUE(session.settings_restored());
}

TEST(Interactive, EveryWayOutStopsTheDomeAndRestoresTheTerminal) {
    struct Ending {
        const char* what;
        const char* key;
        int signal;
    };
    const Ending endings[] = {
        {"q", "q", 0},
        {"Ctrl-C typed", "\x03", 0},
        {"SIGINT", nullptr, SIGINT},
        {"SIGTERM", nullptr, SIGTERM},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.what);
        Interactive session({});
        ASSERT_TRUE(session.started()) << session.screen();
        ASSERT_TRUE(session.in_raw_mode());
        session.keys(LEFT);
        ASSERT_TRUE(session.shows(WEST_LINE)) << session.screen();
        if (ending.key != nullptr) {
            session.keys(ending.key);
        } else {
            session.signal(ending.signal);
        }
        EXPECT_EQ(session.finish(), 0) << session.screen();
        EXPECT_NE(session.screen().find(PAN_STOP_LINE), std::string::npos) << session.screen();
        EXPECT_TRUE(session.settings_restored());
        EXPECT_EQ(session.screen().substr(session.screen().size() - 2), "\r\n")
            << "the status line is finished";
    }
}

TEST(Interactive, SendsTheFramesDownThePort) {
    PtyPair line;
    Interactive session({"--address", "10", "--port", line.path()});
    ASSERT_TRUE(session.started()) << session.screen();
    // Address 10: preset 3, then the idle tilt's stop and the pan, repeated.
    // The preset is on the line before the arrow: a stop would overtake it
    // while it waits.
    const Bytes start = {0x0A, 0xB6, 0x40, 0x0A, 0x86, 0x70, 0x0A, 0xC0, 0x81, 0x31, 0x84};
    const Bytes west = {0x0A, 0xC0, 0x81, 0x31, 0x84};
    const Bytes stop = {0x0A, 0x83, 0x73};
    std::string sent;
    session.keys("3");
    ASSERT_TRUE(read_until(line.master(), sent, [&](const std::string& bytes) {
        return bytes.size() >= 3;
    })) << hex_of(Bytes(sent.begin(), sent.end()));
    session.keys(LEFT);
    ASSERT_TRUE(read_until(line.master(), sent, [&](const std::string& bytes) {
        return bytes.size() >= start.size() + 3 * west.size();
    })) << sent.size();
    session.keys("q");
    EXPECT_EQ(session.finish(), 0) << session.screen();
    sent += read_available(line.master());

    const Bytes bytes(sent.begin(), sent.end());
    ASSERT_GE(bytes.size(), start.size() + 3 * west.size() + stop.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start.size())),
              start);
    EXPECT_EQ(Bytes(bytes.end() - static_cast<std::ptrdiff_t>(stop.size()), bytes.end()), stop);
    const std::size_t middle = bytes.size() - start.size() - stop.size();
    ASSERT_EQ(middle % west.size(), 0U);
    for (std::size_t at = start.size(); at < start.size() + middle; at += west.size()) {
        EXPECT_EQ(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + west.size())),
                  west)
            << "at " << at;
    }
    // The frames go to the line; the screen shows the last of them only in
    // its status line.
    EXPECT_EQ(session.screen().find("address 10  PAN_WEST"), std::string::npos);
    EXPECT_NE(session.screen().find("0A C0 81 31 84"), std::string::npos);
    EXPECT_TRUE(session.settings_restored());
}

// The adapter pulled out under a pan: a lost line (EIO on a write is a
// hang-up), said once and opened again, and the keys go on; nothing reached
// the dome, so nothing is owed at the end.
TEST(Interactive, ALostLineIsShownDownAndOpenedAgain) {
    PtyPair line;
    Interactive session({"--port", line.path()});
    ASSERT_TRUE(session.started()) << session.screen();
    line.close_both();
    session.keys(LEFT);
    ASSERT_TRUE(session.shows("line down, opening it again")) << session.screen();
    const std::string said = line.path() + ": line hung up; opening it again";
    const std::size_t first = session.screen().find(said);
    EXPECT_NE(first, std::string::npos) << session.screen();
    EXPECT_EQ(session.screen().find(said, first + 1), std::string::npos) << "said once";
    session.keys("q");
    EXPECT_EQ(session.finish(), 0) << session.screen();
    EXPECT_TRUE(session.settings_restored());
}

// A socat pair as the adapter, with links in a directory of the test's own:
// killed, its links go; started again, they are back on new ptys.
class SocatLine {
  public:
    SocatLine() { start(); }
    const std::string& host() const { return host_; }
    // The far end's bytes since it was started.
    bool far_end_reads(std::string& bytes, std::size_t size) {
        return read_until(far_end_, bytes,
                          [size](const std::string& read) { return read.size() >= size; });
    }
    void kill() {
        close(far_end_);
        socat_->signal(SIGTERM);
        socat_->wait();
        socat_.reset();
    }
    void start() {
        socat_.emplace("/usr/bin/socat",
                       std::vector<std::string>{"pty,raw,echo=0,link=" + host_,
                                                "pty,raw,echo=0,link=" + dome_},
                       -1, -1, -1);
        for (int i = 0; i < 100 && !std::filesystem::exists(dome_); ++i) {
            std::this_thread::sleep_for(20ms);
        }
        far_end_ = open(dome_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(far_end_, 0) << dome_;
    }
    ~SocatLine() {
        if (socat_) {
            close(far_end_);
        }
    }

  private:
    TemporaryDirectory directory_;
    std::string host_ = (directory_.path() / "host").string();
    std::string dome_ = (directory_.path() / "dome").string();
    std::optional<BackgroundProcess> socat_;
    int far_end_ = -1;
};

// The adapter pulled out under a pan and plugged back: the line is opened
// again by its path, and the first frame on it is the pan's stop.
TEST(Interactive, ALineBackFromALossGetsTheStopsFirst) {
    SocatLine line;
    Interactive session({"--port", line.host()});
    ASSERT_TRUE(session.started()) << session.screen();
    session.keys(LEFT);
    std::string before;
    ASSERT_TRUE(line.far_end_reads(before, 8));
    EXPECT_EQ(hex_of(Bytes(before.begin(), before.begin() + 8)), "01 86 79 01 C0 81 31 8D");
    line.kill();
    ASSERT_TRUE(session.shows("line down, opening it again")) << session.screen();
    line.start();
    ASSERT_TRUE(session.shows("line back; stops first for dome 1 (pan)")) << session.screen();
    std::string after;
    ASSERT_TRUE(line.far_end_reads(after, 3));
    EXPECT_EQ(hex_of(Bytes(after.begin(), after.begin() + 3)), "01 83 7C");
    session.keys("q");
    EXPECT_EQ(session.finish(), 0) << session.screen();
}

// The frame lines shown, in order, the status line and the driver's trace
// left out.
std::string frame_lines(const std::string& screen) {
    std::string frames;
    for (std::size_t start = 0; start < screen.size();) {
        const std::size_t end = std::min(screen.find("\r\n", start), screen.size());
        std::string line = screen.substr(start, end - start);
        // A line starts after the last redraw of the status line before it.
        line =
            line.substr(line.rfind("\x1b[K") == std::string::npos ? 0 : line.rfind("\x1b[K") + 3);
        if (line.find("  address ") != std::string::npos) {
            frames += line + '\n';
        }
        start = end + 2;
    }
    return frames;
}

TEST(Interactive, APanelKeysPanIsStoppedBySpaceAndByQuitting) {
    // After the arrow's pan is let go the driver holds pan at rest, so only
    // the protocol's own stop ends the panel key's pan.
    for (const char* last : {" ", "q"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(last)));
        Interactive session({});
        ASSERT_TRUE(session.started()) << session.screen();
        session.keys(LEFT);
        ASSERT_TRUE(session.shows(WEST_LINE)) << session.screen();
        session.keys("\x1b[C");
        ASSERT_TRUE(session.shows(PAN_STOP_LINE)) << session.screen();
        session.keys("h");
        ASSERT_TRUE(session.shows("01 81 7E  address 1  PAN_WEST\r\n")) << session.screen();
        session.keys(last);
        if (std::string(last) != "q") {
            session.keys("q");
        }
        EXPECT_EQ(session.finish(), 0) << session.screen();
        const std::string frames = frame_lines(session.screen());
        const std::string end = "01 81 7E  address 1  PAN_WEST\n01 83 7C  address 1  PAN_STOP\n";
        ASSERT_GE(frames.size(), end.size()) << frames;
        EXPECT_EQ(frames.substr(frames.size() - end.size()), end) << frames;
    }
}

TEST(Interactive, TabHandsTheKeysToTheNextDomeAndStopsTheOneLeft) {
    Interactive session({"--address", "1,2"});
    ASSERT_TRUE(session.shows("domectl interactive, addresses 1, 2 (Tab switches)"))
        << session.screen();
    EXPECT_TRUE(session.shows("dome 1 | pan 0 tilt 0 zoom 0")) << session.screen();
    session.keys(LEFT);
    ASSERT_TRUE(session.shows(WEST_LINE)) << session.screen();
    session.keys("\t");
    ASSERT_TRUE(session.shows(PAN_STOP_LINE)) << session.screen();
    EXPECT_TRUE(session.shows("dome 2 | pan 0 tilt 0 zoom 0")) << session.screen();
    EXPECT_TRUE(session.shows("dome 2 in control")) << session.screen();
    session.keys("F");
    ASSERT_TRUE(session.shows("02 87 77  address 2  FOCUS_PLUS\r\n")) << session.screen();
    // Shift-Tab, back to dome 1: dome 2's focus stops first.
    session.keys("\x1b[Z");
    ASSERT_TRUE(session.shows("02 89 75  address 2  FOCUS_STOP\r\n")) << session.screen();
    EXPECT_TRUE(session.shows("dome 1 in control")) << session.screen();
    session.keys("3q");
    EXPECT_EQ(session.finish(), 0) << session.screen();

    // Dome 1's pan repeated while it was held, and not after the Tab.
    std::string frames = frame_lines(session.screen());
    const std::string west = "01 C0 81 31 8D  address 1  PAN_WEST speed 49\n";
    const std::string start = "01 86 79  address 1  TILT_STOP\n" + west;
    ASSERT_EQ(frames.rfind(start, 0), 0U) << frames;
    frames.erase(0, start.size());
    while (frames.rfind(west, 0) == 0) {
        frames.erase(0, west.size());
    }
    EXPECT_EQ(frames,
              "01 83 7C  address 1  PAN_STOP\n"
              "02 87 77  address 2  FOCUS_PLUS\n"
              // Letting go of everything brings dome 2's axes to rest too:
              // its driver instance has not seen them yet.
              "02 83 7B  address 2  PAN_STOP\n"
              "02 86 78  address 2  TILT_STOP\n"
              "02 89 75  address 2  FOCUS_STOP\n"
              "01 B6 49  address 1  PRESET_TABLE_A preset 3\n");
    EXPECT_TRUE(session.settings_restored());
}

TEST(Interactive, OnTheLineEachDomeIsStoppedWhenLeft) {
    PtyPair line;
    Interactive session({"--address", "5-6", "--port", line.path()});
    ASSERT_TRUE(session.started()) << session.screen();
    // Dome 5 pans; Tab stops it; dome 6 pans and is left moving by q.
    session.keys(LEFT);
    std::string sent;
    // Dome 5's idle tilt stop and pan west, then its stop; dome 6 the same.
    const Bytes dome_5 = {0x05, 0x86, 0x75, 0x05, 0xC0, 0x81, 0x31, 0x89};
    ASSERT_TRUE(read_until(line.master(), sent, [&](const std::string& bytes) {
        return bytes.size() >= dome_5.size();
    }));
    session.keys("\t");
    session.keys(LEFT);
    ASSERT_TRUE(session.shows("dome 6 | pan -5000")) << session.screen();
    session.keys("q");
    EXPECT_EQ(session.finish(), 0) << session.screen();
    sent += read_available(line.master());
    const Bytes bytes(sent.begin(), sent.end());
    ASSERT_GE(bytes.size(), dome_5.size());
    EXPECT_EQ(hex_of(Bytes(bytes.begin(), bytes.begin() + 8)), hex_of(dome_5));
    // After any repeats of dome 5's pan: its stop, then dome 6 started and
    // stopped at the end (a pan speed still waiting is replaced by its stop).
    const std::string rest = hex_of(Bytes(bytes.begin() + 8, bytes.end()));
    const std::string expected_end = "05 83 78 06 86 74";
    EXPECT_NE(rest.find(expected_end), std::string::npos) << rest;
    EXPECT_EQ(rest.substr(rest.size() - 8), "06 83 77") << rest;
    EXPECT_EQ(rest.find("05 C0", rest.find("05 83 78")), std::string::npos) << rest;
}

TEST(Interactive, TheDriversTraceCanBeMarked) {
    Interactive session({"--trace=mark"});
    ASSERT_TRUE(session.started()) << session.screen();
    session.keys(LEFT);
    EXPECT_TRUE(session.shows(std::string(WEST_LINE) + "driver: Pan\r\n")) << session.screen();
    session.keys("q");
    EXPECT_EQ(session.finish(), 0) << session.screen();
    EXPECT_EQ(session.screen().find("\nPan\r\n"), std::string::npos) << session.screen();
}

// A joystick's events as Linux hands them over: struct js_event, eight
// bytes (time, value, type, number), little-endian.
std::string js_event(std::uint8_t type, std::uint8_t number, std::int16_t value) {
    const auto v = static_cast<std::uint16_t>(value);
    return {0,
            0,
            0,
            0,
            static_cast<char>(v & 0xFF),
            static_cast<char>(v >> 8),
            static_cast<char>(type),
            static_cast<char>(number)};
}
std::string axis(std::uint8_t number, std::int16_t value) { return js_event(2, number, value); }
std::string button(std::uint8_t number, bool down) { return js_event(1, number, down ? 1 : 0); }

const char STICK_MAPPING[] = R"({"dead_zone": 0.1, "curve": 1,
 "axes": {"pan": {"axis": 0, "invert": false}, "tilt": {"axis": 1, "invert": true},
          "zoom": {"axis": 2, "invert": false}},
 "buttons": [{"button": 0, "function": "preset_a", "value": 3},
             {"button": 1, "function": "focus", "value": 1}]})";

// A FIFO stands in for /dev/input/js0; this end holds it open for writing
// (read and write, so opening never waits) until it closes it, which the
// reader sees as the device gone.
class FakeJoystick {
  public:
    FakeJoystick() : path_(directory_.path() / "js0") {
        if (mkfifo(path_.c_str(), 0600) != 0) {
            throw std::runtime_error("mkfifo failed");
        }
        // Not inherited: domectl would hold the FIFO open itself.
        fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~FakeJoystick() { unplug(); }
    std::string path() const { return path_.string(); }
    void send(const std::string& records) const {
        ASSERT_EQ(write(fd_, records.data(), records.size()), static_cast<ssize_t>(records.size()));
    }
    void unplug() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

  private:
    TemporaryDirectory directory_;
    std::filesystem::path path_;
    int fd_ = -1;
};

TEST(InteractiveJoystick, AxesAndButtonsSteerAndAGoneJoystickStopsTheDome) {
    FakeJoystick joystick;
    TemporaryDirectory files;
    Interactive session(
        {"--joystick", joystick.path(), "--mapping", files.file("stick.json", STICK_MAPPING)});
    ASSERT_TRUE(session.started()) << session.screen();
    EXPECT_TRUE(session.shows("mapping " + files.path().string() + "/stick.json)"))
        << session.screen();
    // Full left: speed 99, repeated while held; a record split in two counts once whole.
    joystick.send(axis(0, -32767));
    ASSERT_TRUE(session.shows("01 C0 81 63 5B  address 1  PAN_WEST speed 99\r\n", 2))
        << session.screen();
    EXPECT_TRUE(session.shows("pan -10000 tilt 0 zoom 0")) << session.screen();
    EXPECT_TRUE(session.shows("| joystick " + files.path().string() + "/stick.json |"))
        << session.screen();
    // Half back, split across two writes: 5000 south, speed 49.
    const std::string half_back = axis(1, 18022) + axis(0, 0);
    joystick.send(half_back.substr(0, 5));
    std::this_thread::sleep_for(60ms);  // so that domectl reads the part alone
    joystick.send(half_back.substr(5));
    ASSERT_TRUE(session.shows("01 C0 85 31 89  address 1  TILT_SOUTH speed 49\r\n"))
        << session.screen();
    EXPECT_TRUE(session.shows(PAN_STOP_LINE)) << session.screen();
    // Inside the dead zone: the stop at once.
    joystick.send(axis(1, 2000));
    ASSERT_TRUE(session.shows("01 86 79  address 1  TILT_STOP\r\n", 2)) << session.screen();
    // The twist zooms; the buttons: a preset on the press, focus while held.
    joystick.send(axis(2, 30000));
    ASSERT_TRUE(session.shows("01 8A 75  address 1  ZOOM_PLUS\r\n")) << session.screen();
    joystick.send(axis(2, 0) + button(0, true) + button(0, false) + button(1, true));
    EXPECT_TRUE(session.shows("01 8C 73  address 1  ZOOM_STOP\r\n")) << session.screen();
    EXPECT_TRUE(session.shows("01 B6 49  address 1  PRESET_TABLE_A preset 3\r\n"))
        << session.screen();
    ASSERT_TRUE(session.shows("01 87 78  address 1  FOCUS_PLUS\r\n")) << session.screen();
    joystick.send(button(1, false));
    ASSERT_TRUE(session.shows("01 89 76  address 1  FOCUS_STOP\r\n")) << session.screen();
    // Held left, then gone: the dome stops and the keys still steer.
    joystick.send(axis(0, -32767));
    ASSERT_TRUE(session.shows("01 C0 81 63 5B  address 1  PAN_WEST speed 99\r\n", 3))
        << session.screen();
    joystick.unplug();
    ASSERT_TRUE(
        session.shows("joystick " + joystick.path() + " is gone: end of input; dome 1 stopped\r\n"))
        << session.screen();
    EXPECT_TRUE(session.shows(PAN_STOP_LINE, 2)) << session.screen();
    EXPECT_TRUE(session.shows("| joystick " + files.path().string() + "/stick.json gone |"))
        << session.screen();
    session.keys("3");
    EXPECT_TRUE(session.shows("01 B6 49  address 1  PRESET_TABLE_A preset 3\r\n", 2))
        << session.screen();
    session.keys("q");
    EXPECT_EQ(session.finish(), 0) << session.screen();
}

// A mapping that cannot be used is refused before anything is opened: the
// port named here does not exist, and the message is about the mapping.
TEST(InteractiveJoystick, ABadMappingIsRefusedByLineAndKeyBeforeAnythingIsSent) {
    FakeJoystick joystick;
    TemporaryDirectory files;
    const std::string bad =
        files.file("bad.json",
                   "{\"dead_zone\": 0.1, \"curve\": 1, \"axes\": {},\n \"buttons\": [\n"
                   "  {\"button\": 0, \"function\": \"zoom_in\"}]}\n");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"interactive", "--joystick", joystick.path(), "--mapping", bad,
                                   "--port", "/nonexistent/tty"},
          std::vector<std::string>{"interactive", "--mapping", bad}}) {
        const ChildResult result = run_child(build_paths::domectl, arguments);
        EXPECT_EQ(result.exit_status, 2) << result.err;
        EXPECT_EQ(result.out, "");
        if (arguments.size() > 3) {
            EXPECT_NE(result.err.find("mapping " + bad +
                                      " line 3: buttons[0].function: no function "
                                      "\"zoom_in\""),
                      std::string::npos)
                << result.err;
        } else {
            EXPECT_NE(result.err.find("--mapping goes with --joystick"), std::string::npos)
                << result.err;
        }
    }
}

}  // namespace
}  // namespace domectl::testing
