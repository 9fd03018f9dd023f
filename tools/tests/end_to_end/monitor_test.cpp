// SPDX-License-Identifier: Apache-2.0
// Reading a live line: decode and listen on a pseudo-terminal, the line
// hanging up under them, the bytes kept with --save, and decode streaming
// captures of any size.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/background_process.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/pipe.hpp"
#include "support/pty_pair.hpp"
#include "support/temporary_directory.hpp"

namespace domectl::testing {
namespace {

using namespace std::chrono_literals;

bool line_is_raw(const PtyPair& pty) { return (pty.settings().c_lflag & ICANON) == 0; }

void write_all(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// A command reading the slave of a pseudo-terminal, with its output (or
// the descriptor given) and errors on pipes; the test writes the line's
// bytes into the master.
class OnALine {
  public:
    explicit OnALine(std::vector<std::string> arguments, int output = -1)
        : nothing_(open("/dev/null", O_RDWR | O_CLOEXEC)),
          out_(Pipe::ReadEnd::nonblocking),
          err_(Pipe::ReadEnd::nonblocking) {
        arguments.push_back("--port");
        arguments.push_back(line_.path());
        process_.emplace(build_paths::domectl, arguments, nothing_,
                         output >= 0 ? output : out_.write, err_.write);
        out_.close_write();
        err_.close_write();
        // Until the command has set its line raw, the terminal would cook
        // the bytes.
        read_until(err_.read, errors_,
                   [&](const std::string& text) { return !text.empty() || line_is_raw(line_); });
    }
    OnALine(const OnALine&) = delete;
    OnALine& operator=(const OnALine&) = delete;
    ~OnALine() { close(nothing_); }

    bool ready() const { return errors_.empty() && line_is_raw(line_); }
    PtyPair& line() { return line_; }
    BackgroundProcess& process() { return *process_; }

    // Reads the output until it holds at least this many bytes.
    bool hear(std::string& heard, std::size_t size) {
        return read_until(out_.read, heard,
                          [size](const std::string& text) { return text.size() >= size; });
    }
    // Reads the output until it holds the text.
    bool hear(std::string& heard, const std::string& text) {
        return read_until(out_.read, heard, [&text](const std::string& sofar) {
            return sofar.find(text) != std::string::npos;
        });
    }
    std::string rest_of_output() { return read_available(out_.read); }
    std::string errors() { return errors_ + read_available(err_.read); }

  private:
    PtyPair line_;
    int nothing_;
    Pipe out_;
    Pipe err_;
    std::optional<BackgroundProcess> process_;
    std::string errors_;
};

// A frame cut in two by the line, a repeat and a speed frame; then noise.
const std::string FIRST = std::string("\x01\x83\x7C\x01\xC0", 5);
const std::string SECOND = std::string("\x81\x31\x8D\x01\xC0\x81\x31\x8D\x13\x37", 10);
const std::string THIRD = std::string("\x05\x8A\x71", 3);

TEST(Monitor, DecodeListsEachFrameAsItArrivesRepeatsIncluded) {
    OnALine decode({"decode"});
    ASSERT_TRUE(decode.ready()) << decode.errors();
    std::string heard;
    write_all(decode.line().master(), FIRST);
    const std::string first = "01 83 7C  address 1  PAN_STOP\n";
    ASSERT_TRUE(decode.hear(heard, first.size())) << heard;
    EXPECT_EQ(heard, first) << "the start of the speed frame waits for its end";

    write_all(decode.line().master(), SECOND);
    const std::string second = first +
                               "01 C0 81 31 8D  address 1  PAN_WEST speed 49\n"
                               "01 C0 81 31 8D  address 1  PAN_WEST speed 49\n";
    ASSERT_TRUE(decode.hear(heard, second.size())) << heard;
    EXPECT_EQ(heard, second) << "the noise at the end waits for what follows it";

    write_all(decode.line().master(), THIRD);
    const std::string third = second +
                              "13 37  offset 13: 2 bytes in no frame\n"
                              "05 8A 71  address 5  ZOOM_PLUS\n";
    ASSERT_TRUE(decode.hear(heard, third.size())) << heard;

    decode.process().signal(SIGINT);
    EXPECT_EQ(decode.process().wait(), 0);
    heard += decode.rest_of_output();
    EXPECT_EQ(heard, third);
    EXPECT_EQ(decode.errors(), "");
}

// Each line starts with the milliseconds since the first byte, to three
// decimals and aligned.
TEST(Monitor, TimestampsCountFromTheFirstByte) {
    OnALine decode({"decode", "--timestamps"});
    ASSERT_TRUE(decode.ready()) << decode.errors();
    std::string heard;
    write_all(decode.line().master(), std::string("\x01\x83\x7C", 3));
    const std::string first = "    0.000  01 83 7C  address 1  PAN_STOP\n";
    ASSERT_TRUE(decode.hear(heard, first.size())) << heard;
    EXPECT_EQ(heard, first);

    std::this_thread::sleep_for(300ms);
    write_all(decode.line().master(), std::string("\x01\x86\x79", 3));
    ASSERT_TRUE(decode.hear(heard, first.size() * 2)) << heard;
    decode.process().signal(SIGINT);
    EXPECT_EQ(decode.process().wait(), 0);
    heard += decode.rest_of_output();

    std::smatch match;
    const std::string second = heard.substr(first.size());
    ASSERT_TRUE(std::regex_match(second, match,
                                 std::regex(R"( *([0-9]+)\.([0-9]{3})  01 86 79  address 1  )"
                                            R"(TILT_STOP\n)")))
        << heard;
    EXPECT_EQ(second.find("01 86 79"), first.find("01 83 7C")) << "stamps keep one width";
    // The second frame was written 300 ms after the first had been read.
    EXPECT_GE(std::stoi(match[1]), 300) << heard;
}

// The line goes away under a command that reads it: the command says so
// and ends, what it had read listed, instead of waiting for ever.
TEST(Monitor, AHungUpLineEndsEveryCommandThatReadsIt) {
    struct Case {
        std::vector<std::string> arguments;
        const char* listing;
    };
    const Case cases[] = {
        {{"listen"}, "address 1  pan stopped\n"},
        {{"decode"}, "01 83 7C  address 1  PAN_STOP\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        OnALine command(c.arguments);
        ASSERT_TRUE(command.ready()) << command.errors();
        write_all(command.line().master(), std::string("\x01\x83\x7C", 3));
        std::string heard;
        ASSERT_TRUE(command.hear(heard, std::string(c.listing).size())) << heard;
        const std::string device = command.line().path();
        command.line().hang_up();
        EXPECT_EQ(command.process().wait(), 1);
        heard += command.rest_of_output();
        EXPECT_EQ(heard, c.listing);
        EXPECT_EQ(command.errors(), "domectl: " + device + ": line hung up\n");
    }
}

// Output that cannot be written ends a live command at once, as a failure.
TEST(Monitor, UnwritableOutputEndsTheLiveCommands) {
    for (const char* command_name : {"listen", "decode"}) {
        SCOPED_TRACE(command_name);
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        OnALine command({command_name}, full);
        close(full);
        ASSERT_TRUE(command.ready()) << command.errors();
        write_all(command.line().master(), std::string("\x01\x83\x7C", 3));
        EXPECT_EQ(command.process().wait(), 1);
        EXPECT_EQ(command.errors(), "domectl: standard output: No space left on device\n");
    }
}

// --save keeps every byte read, noise and the unfinished frame at the end
// included, for a later decode or replay.
TEST(Monitor, SaveKeepsTheRawBytes) {
    const std::string bytes = FIRST + SECOND + THIRD + std::string("\x0A\x0D\x00\xC0", 4);
    for (const char* command_name : {"decode", "listen"}) {
        SCOPED_TRACE(command_name);
        TemporaryDirectory directory;
        const std::string saved = directory.file("line.bin", "old content, to be replaced");
        OnALine command({command_name, "--save", saved});
        ASSERT_TRUE(command.ready()) << command.errors();
        write_all(command.line().master(), bytes);
        std::string heard;
        // The last complete frame is the zoom.
        ASSERT_TRUE(
            command.hear(heard, std::string(command_name) == "decode" ? "ZOOM_PLUS" : "zoom plus"))
            << heard;
        command.process().signal(SIGINT);
        EXPECT_EQ(command.process().wait(), 0);
        EXPECT_EQ(read_file(saved), bytes);
    }
}

TEST(Monitor, SaveKeepsTheBytesOfACaptureToo) {
    const std::string bytes = FIRST + SECOND + THIRD;
    for (const char* command_name : {"decode", "listen"}) {
        SCOPED_TRACE(command_name);
        TemporaryDirectory directory;
        const std::string capture = directory.file("capture.bin", bytes);
        const std::string from_file = directory.file("from-file.bin", "");
        const std::string from_input = directory.file("from-input.bin", "");
        EXPECT_EQ(run_child(build_paths::domectl, {command_name, "--save", from_file, capture})
                      .exit_status,
                  0);
        EXPECT_EQ(run_child(build_paths::domectl, {command_name, "--save", from_input}, bytes)
                      .exit_status,
                  0);
        EXPECT_EQ(read_file(from_file), bytes);
        EXPECT_EQ(read_file(from_input), bytes);
    }
    const ChildResult refused =
        run_child(build_paths::domectl, {"decode", "--save", "/nonexistent/line.bin"}, bytes);
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "domectl: cannot open /nonexistent/line.bin: No such file or directory\n");
}

// decode on a pipe that stays open: each frame is listed as it comes, not
// when the input ends.
TEST(DecodeStream, ListsFramesBeforeTheInputEnds) {
    Pipe input;
    Pipe out(Pipe::ReadEnd::nonblocking);
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    BackgroundProcess decode(build_paths::domectl, {"decode"}, input.read, out.write, nothing);
    input.close_read();
    out.close_write();
    close(nothing);
    write_all(input.write, std::string("\x01\x83\x7C\x01", 4));
    std::string heard;
    const std::string expected = "01 83 7C  address 1  PAN_STOP\n";
    EXPECT_TRUE(read_until(out.read, heard, [&](const std::string& text) {
        return text.size() >= expected.size();
    })) << heard;
    EXPECT_EQ(heard, expected);
    input.close_write();
    EXPECT_EQ(decode.wait(), 0);
    heard += read_available(out.read);
    EXPECT_EQ(heard, expected + "01  offset 3: 1 byte in no frame\n");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DOMECTL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DOMECTL_SANITIZED 1
#endif
#endif

// A capture far larger than the memory decode may take: it is listed in
// one pass, frame by frame, with the whole address space of the process
// held to 16 MiB; a long run of noise is listed in pieces.
TEST(DecodeStream, ACaptureOfAnySizeIsListedIn16MiB) {
#if defined(DOMECTL_SANITIZED)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit in 16 MiB";
#endif
    // 32 repeats of 2 MiB: frames with a stray byte among them, then 1 MiB of
    // bytes that never make a frame (01 01 01 sums to 3).
    const std::string frames = std::string("\x01\x83\x7C\x02\xC0\x82\x63\x59\x13", 9);
    std::string block;
    while (block.size() + frames.size() <= 1024 * 1024) {
        block += frames;
    }
    const std::size_t frame_groups = block.size() / frames.size();
    block.append(2 * 1024 * 1024 - block.size(), '\x01');
    constexpr std::size_t REPEATS = 32;

    // A decode that fails must fail the test, not kill it.
    signal(SIGPIPE, SIG_IGN);
    Pipe input;
    Pipe out;
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    BackgroundProcess decode("/bin/sh",
                             {"-c", "ulimit -v 16384 && exec \"$0\" decode", build_paths::domectl},
                             input.read, out.write, nothing);
    input.close_read();
    out.close_write();
    close(nothing);
    std::thread writer([&] {
        for (std::size_t i = 0; i < REPEATS; ++i) {
            if (write(input.write, block.data(), block.size()) !=
                static_cast<ssize_t>(block.size())) {
                break;
            }
        }
        input.close_write();
    });
    std::size_t lines = 0;
    std::size_t stray_lines = 0;
    std::string last_line;
    std::string partial;
    char buffer[65536];
    for (ssize_t count; (count = read(out.read, buffer, sizeof buffer)) > 0;) {
        partial.append(buffer, static_cast<std::size_t>(count));
        std::size_t start = 0;
        for (std::size_t end; (end = partial.find('\n', start)) != std::string::npos;
             start = end + 1) {
            ++lines;
            last_line = partial.substr(start, end - start);
            stray_lines += last_line.find(" in no frame") != std::string::npos ? 1 : 0;
        }
        partial.erase(0, start);
    }
    writer.join();
    EXPECT_EQ(decode.wait(), 0);
    EXPECT_EQ(partial, "");
    EXPECT_EQ(lines - stray_lines, REPEATS * frame_groups * 2);
    EXPECT_GT(stray_lines, REPEATS * (frame_groups + 1)) << "the noise comes in several lines";
    EXPECT_EQ(last_line.substr(0, 9), "01 01 01 ");
    EXPECT_LT(last_line.size(), 16 * 1024U) << last_line.substr(0, 80);
}

}  // namespace
}  // namespace domectl::testing
