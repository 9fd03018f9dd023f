// SPDX-License-Identifier: Apache-2.0
#include "platform/console.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

#include "errors.hpp"
#include "platform/standard_streams.hpp"

namespace domectl {

namespace {

// The signal's number; 0 for none yet. Lock-free atomic, not only
// sig_atomic_t: other threads (a line being opened again) read it too.
std::atomic<int> interrupt_seen{0};
static_assert(std::atomic<int>::is_always_lock_free);
// Written to on a signal, so that a pause can wait for it without a race.
int interrupt_pipe[2] = {-1, -1};

extern "C" void note_interrupt(int signal_number) {
    int none = 0;
    interrupt_seen.compare_exchange_strong(none, signal_number);
    const int saved = errno;
    const char byte = 0;
    (void)!write(interrupt_pipe[1], &byte, 1);
    errno = saved;
}

void catch_signal(int signal_number) {
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    // A wait (poll) returns at once all the same and the flag is seen; a
    // write cut short by the signal goes on instead of failing.
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

// Only there to end a wait: poll() returns early on any caught signal.
extern "C" void note_resize(int /*signal_number*/) {}

std::string reason() { return std::strerror(errno); }

int columns_of(int fd) {
    winsize size{};
    return fd >= 0 && ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// Waits for fd to become readable. False on timeout or signal; throws on
// a failure of poll itself.
bool wait_readable(int fd, std::chrono::milliseconds timeout, const std::string& name) {
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(timeout.count()));
    if (ready < 0) {
        if (errno == EINTR) {
            return false;
        }
        throw IoError("cannot wait for " + name + ": " + reason());
    }
    return ready > 0;
}

// One read after poll said there is something: bytes, or none at the end.
std::optional<std::size_t> read_ready(int fd, std::span<std::uint8_t> into,
                                      const std::string& name) {
    const ssize_t count = read(fd, into.data(), into.size());
    if (count > 0) {
        return static_cast<std::size_t>(count);
    }
    if (count == 0) {
        return std::nullopt;
    }
    if (errno == EINTR || errno == EAGAIN) {
        return 0;
    }
    // A terminal whose other side has gone reads EIO: that is its end.
    if (errno == EIO && isatty(fd) != 0) {
        return std::nullopt;
    }
    throw IoError("cannot read " + name + ": " + reason());
}

class DescriptorSource final : public ByteSource {
  public:
    DescriptorSource(std::string name, int fd, bool owned)
        : name_(std::move(name)), fd_(fd), owned_(owned) {}
    DescriptorSource(const DescriptorSource&) = delete;
    DescriptorSource& operator=(const DescriptorSource&) = delete;
    ~DescriptorSource() override {
        if (owned_) {
            close(fd_);
        }
    }

    std::optional<std::size_t> read_some(std::span<std::uint8_t> into,
                                         std::chrono::milliseconds timeout) override {
        if (!wait_readable(fd_, timeout, name_)) {
            return 0;
        }
        return read_ready(fd_, into, name_);
    }

  private:
    std::string name_;
    int fd_;
    bool owned_;
};

class TerminalKeyboard final : public ByteSource {
  public:
    explicit TerminalKeyboard(const termios& saved) : saved_(saved) {}
    TerminalKeyboard(const TerminalKeyboard&) = delete;
    TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;
    ~TerminalKeyboard() override {
        // TCSADRAIN: what was written before still comes out as it was meant.
        while (tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_) != 0 && errno == EINTR) {
        }
    }

    std::optional<std::size_t> read_some(std::span<std::uint8_t> into,
                                         std::chrono::milliseconds timeout) override {
        if (!wait_readable(STDIN_FILENO, timeout, "the keyboard")) {
            return 0;
        }
        return read_ready(STDIN_FILENO, into, "the keyboard");
    }

  private:
    termios saved_;
};

}  // namespace

void watch_for_interrupts() {
    if (interrupt_pipe[0] < 0 && pipe2(interrupt_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw IoError("cannot watch for interrupts: " + reason());
    }
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        catch_signal(signal_number);
    }
}

void watch_for_broken_pipes() { catch_signal(SIGPIPE); }

int interruption_status() { return interrupt_seen == 0 ? 0 : 128 + interrupt_seen; }

bool pause_unless_interrupted(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (!interrupted()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return true;
        }
        // The pipe becomes readable on a signal, even one that came just
        // before the wait began.
        pollfd entry{interrupt_pipe[0], POLLIN, 0};
        (void)poll(&entry, interrupt_pipe[0] < 0 ? 0 : 1, static_cast<int>(left.count()));
    }
    return false;
}

bool interrupted() { return interrupt_seen != 0; }

bool output_is_terminal() { return isatty(STDOUT_FILENO) != 0; }

bool input_is_terminal() { return isatty(STDIN_FILENO) != 0; }

std::string end_of_input_keys() { return "Ctrl-D"; }

int terminal_columns() {
    if (const int columns = columns_of(fileno(standard_output_stream())); columns > 0) {
        return columns;
    }
    if (const int columns = columns_of(STDERR_FILENO); columns > 0) {
        return columns;
    }
    const int tty = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    const int columns = columns_of(tty);
    if (tty >= 0) {
        close(tty);
    }
    return columns;
}

void watch_for_resizes() {
    struct sigaction action {};
    action.sa_handler = note_resize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

std::unique_ptr<ByteSource> open_byte_source(const std::string& path) {
    if (path == "-") {
        return std::make_unique<DescriptorSource>("standard input", STDIN_FILENO, false);
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw IoError("cannot open " + path + ": " + reason());
    }
    return std::make_unique<DescriptorSource>(path, fd, true);
}

std::unique_ptr<ByteSource> open_keyboard() {
    termios saved{};
    if (isatty(STDIN_FILENO) == 0) {
        throw UsageError("interactive needs a terminal on standard input");
    }
    if (tcgetattr(STDIN_FILENO, &saved) != 0) {
        throw IoError("cannot read the terminal's settings: " + reason());
    }
    termios raw = saved;
    // Keys one by one and unechoed; Ctrl-C, Ctrl-Z and Ctrl-S as plain keys.
    // Output processing stays, so '\n' still starts a fresh line.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // The keyboard owns the saved settings before they are changed, so
    // every way out from here puts them back.
    auto keyboard = std::make_unique<TerminalKeyboard>(saved);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        throw IoError("cannot set up the terminal: " + reason());
    }
    return keyboard;
}

}  // namespace domectl
