// SPDX-License-Identifier: Apache-2.0
// domectl run --port into one side of a pseudo-terminal: the bytes on the
// other side are the frames that run prints, unchanged.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/background_process.hpp"
#include "support/build_paths.hpp"
#include "support/bytes.hpp"
#include "support/child_process.hpp"
#include "support/pipe.hpp"
#include "support/pty_pair.hpp"
#include "support/temporary_directory.hpp"

namespace domectl::testing {
namespace {

using namespace std::chrono_literals;

// A fresh pair per test, so each run starts from the terminal's cooked
// defaults (which would turn 0x0A into 0x0D 0x0A) and must set raw itself.
class PseudoTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(pty_.settings().c_oflag & OPOST, 0U)
            << "the test needs a cooked terminal to start from";
    }

    ChildResult domectl(const std::vector<std::string>& arguments, const std::string& input) {
        return run_child(build_paths::domectl, arguments, input, pty_.master());
    }

    PtyPair pty_;
};

// Address 10 puts 0x0A, a newline, at the start of every frame.
const char SCRIPT[] =
    "move -5000 0 0\n"
    "move 0 0 0\n"
    "preset-a 1\n"
    "press NORTH\n"
    "focus -1\n";

const char LISTING[] =
    "0A 86 70  address 10  TILT_STOP\n"
    "0A C0 81 31 84  address 10  PAN_WEST speed 49\n"
    "Pan\n"
    "0A 83 73  address 10  PAN_STOP\n"
    "0A B4 42  address 10  PRESET_TABLE_A preset 1\n"
    "0A 84 72  address 10  TILT_NORTH\n"
    "0A 88 6E  address 10  FOCUS_MINUS\n";

const Bytes LINE = {0x0A, 0x86, 0x70, 0x0A, 0xC0, 0x81, 0x31, 0x84, 0x0A, 0x83,
                    0x73, 0x0A, 0xB4, 0x42, 0x0A, 0x84, 0x72, 0x0A, 0x88, 0x6E};

// The frame lines of a listing, the driver's trace lines left out.
std::string frame_lines(const std::string& listing) {
    std::istringstream lines(listing);
    std::string frames;
    for (std::string line; std::getline(lines, line);) {
        if (line != "Pan" && line != "Tilt") {
            frames += line + '\n';
        }
    }
    return frames;
}

// The hex column of each frame line, run together: "0A 86 70 0A C0 ...".
std::string hex_of_listing(const std::string& listing) {
    std::istringstream lines(frame_lines(listing));
    std::string hex;
    for (std::string line; std::getline(lines, line);) {
        hex += (hex.empty() ? "" : " ") + line.substr(0, line.find("  "));
    }
    return hex;
}

TEST_F(PseudoTerminal, TheLineCarriesExactlyThePrintedFrames) {
    const ChildResult printed = run_child(build_paths::domectl, {"run", "--address", "10"}, SCRIPT);
    ASSERT_EQ(printed.exit_status, 0) << printed.err;
    ASSERT_EQ(printed.out, LISTING);

    const ChildResult sent =
        domectl({"run", "--address", "10", "--port", pty_.path(), "--leave-moving"}, SCRIPT);
    ASSERT_EQ(sent.exit_status, 0) << sent.err;
    EXPECT_EQ(sent.err, "domectl: --leave-moving: left moving: dome 10\n");
    EXPECT_EQ(sent.out, "Pan\n") << "without --echo only the driver's trace is printed";
    EXPECT_EQ(sent.line, LINE) << hex_of(sent.line);
    EXPECT_EQ(hex_of(sent.line), hex_of_listing(printed.out));

    // The capture decodes to the very listing that run printed.
    TemporaryDirectory directory;
    const std::string capture =
        directory.file("line.bin", std::string(sent.line.begin(), sent.line.end()));
    const ChildResult decoded = run_child(build_paths::domectl, {"decode", capture});
    EXPECT_EQ(decoded.exit_status, 0) << decoded.err;
    EXPECT_EQ(decoded.out, frame_lines(printed.out));
}

TEST_F(PseudoTerminal, TheLineIsSetUpAsTheDriverAnnounces) {
    const ChildResult sent = domectl({"run", "--port", pty_.path()}, "focus 1\n");
    ASSERT_EQ(sent.exit_status, 0) << sent.err;
    // The focus, and its stop at the end.
    EXPECT_EQ(sent.line, (Bytes{0x01, 0x87, 0x78, 0x01, 0x89, 0x76}));

    // The settings stay with the terminal after domectl has closed it.
    termios options{};
    ASSERT_EQ(tcgetattr(pty_.slave(), &options), 0);
    EXPECT_EQ(cfgetospeed(&options), B4800);
    EXPECT_EQ(cfgetispeed(&options), B4800);
    EXPECT_EQ(options.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(options.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0U);
    EXPECT_NE(options.c_cflag & CLOCAL, 0U);
    EXPECT_EQ(options.c_oflag & OPOST, 0U);
    EXPECT_EQ(options.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF), 0U);
    EXPECT_EQ(options.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0U);
}

TEST_F(PseudoTerminal, EchoPrintsWhatGoesOnTheLine) {
    const ChildResult sent = domectl(
        {"run", "--address", "10", "--port", pty_.path(), "--echo", "--leave-moving", "-"}, SCRIPT);
    ASSERT_EQ(sent.exit_status, 0) << sent.err;
    // Each request's frames once they are written; the driver's trace line
    // is printed as it writes it, after handing its frame over.
    std::string listing = LISTING;
    listing.erase(listing.find("Pan\n"), 4);
    EXPECT_EQ(sent.out, "Pan\n" + listing);
    EXPECT_EQ(sent.line, LINE);
}

TEST_F(PseudoTerminal, ABadScriptPutsNothingOnTheLine) {
    const ChildResult sent =
        domectl({"run", "--port", pty_.path()}, "move -5000 0 0\npreset-a 3\nmove -5000\n");
    EXPECT_EQ(sent.exit_status, 2);
    EXPECT_EQ(sent.err,
              "line 3: expected 'move PAN TILT ZOOM', got 1 argument\ndomectl: nothing sent\n");
    EXPECT_EQ(sent.line, Bytes{});
}

TEST_F(PseudoTerminal, WaitsAreHonouredOnAPort) {
    const auto start = std::chrono::steady_clock::now();
    const ChildResult sent =
        domectl({"run", "--port", pty_.path()}, "preset-a 1\nwait 300\npreset-a 2\n");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(sent.exit_status, 0) << sent.err;
    EXPECT_EQ(sent.line, (Bytes{0x01, 0xB4, 0x4B, 0x01, 0xB5, 0x4A}));
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
}

// The adapter pulled out under a pan (a socat pair killed: its links go,
// so the line cannot be opened again): run says so once and ends its
// script, and Ctrl-C during the stops' attempts ends it within a second,
// naming the dome whose stop could not be sent.
TEST(LostLine, RunSaysItOnceAndCtrlCEndsItWithinASecondNamingWhatMayMove) {
    const TemporaryDirectory directory;
    const std::string host = (directory.path() / "host").string();
    const std::string dome = (directory.path() / "dome").string();
    BackgroundProcess socat(
        "/usr/bin/socat",
        {"pty,raw,echo=0,link=" + host, "pty,raw,echo=0,link=" + dome}, -1, -1, -1);
    for (int i = 0; i < 100 && !std::filesystem::exists(dome); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    const int far_end = open(dome.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(far_end, 0) << dome;
    Pipe in;
    Pipe err(Pipe::ReadEnd::nonblocking);
    BackgroundProcess run(build_paths::domectl, {"run", "--port", host}, in.read, -1, err.write);
    in.close_read();
    err.close_write();
    const std::string script = "move -5000 0 0\nwait 300\npreset-a 1\nwait 10000\n";
    ASSERT_EQ(write(in.write, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    in.close_write();
    std::string sent;
    ASSERT_TRUE(read_until(far_end, sent, [](const std::string& bytes) { return bytes.size() >= 8; }));
    EXPECT_EQ(hex_of(Bytes(sent.begin(), sent.end())), "01 86 79 01 C0 81 31 8D");
    close(far_end);
    socat.signal(SIGTERM);
    EXPECT_EQ(socat.wait(), 143);
    std::string errors;
    ASSERT_TRUE(read_until(err.read, errors, [](const std::string& text) {
        return text.find("opened again") != std::string::npos;
    }));
    const auto interrupted = std::chrono::steady_clock::now();
    run.signal(SIGINT);
    EXPECT_EQ(run.wait(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 1s);
    errors += read_available(err.read);
    EXPECT_EQ(count_of(errors, "domectl: " + host + ": line hung up"), 1U) << errors;
    EXPECT_NE(errors.find("domectl: dome 1 may still be moving (pan): its stop could not be sent\n"),
              std::string::npos)
        << errors;
}

}  // namespace
}  // namespace domectl::testing
