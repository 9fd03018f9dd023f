// SPDX-License-Identifier: Apache-2.0
// Reading a live line: the commands that read a pseudo-terminal, and the
// line hanging up under them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/background_process.hpp"
#include "support/pipe.hpp"
#include "support/pty_pair.hpp"

namespace domectl::testing {
namespace {

using namespace std::chrono_literals;

bool line_is_raw(const PtyPair& pty) { return (pty.settings().c_lflag & ICANON) == 0; }

void write_all(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// A command reading the slave of a pseudo-terminal, with its output and
// errors on pipes; the test writes the line's bytes into the master.
class OnALine {
  public:
    explicit OnALine(std::vector<std::string> arguments)
        : nothing_(open("/dev/null", O_RDWR | O_CLOEXEC)),
          out_(Pipe::ReadEnd::nonblocking),
          err_(Pipe::ReadEnd::nonblocking) {
        arguments.push_back("--port");
        arguments.push_back(line_.path());
        process_.emplace(DOMECTL_PATH, arguments, nothing_, out_.write, err_.write);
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

// The line goes away under a command that reads it: the command says so
// and ends, what it had read listed, instead of waiting for ever.
TEST(Monitor, AHungUpLineEndsEveryCommandThatReadsIt) {
    struct Case {
        std::vector<std::string> arguments;
        const char* listing;
    };
    const Case cases[] = {
        {{"listen"}, "address 1  pan stopped\n"},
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
        EXPECT_EQ(command.process().wait(10s), 1);
        heard += command.rest_of_output();
        EXPECT_EQ(heard, c.listing);
        EXPECT_EQ(command.errors(), "domectl: " + device + ": line hung up\n");
    }
}

}  // namespace
}  // namespace domectl::testing
