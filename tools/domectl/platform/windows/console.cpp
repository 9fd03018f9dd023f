// SPDX-License-Identifier: Apache-2.0
#include "platform/console.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <utility>

#include "errors.hpp"
#include "platform/standard_streams.hpp"
#include "platform/windows/windows_error.hpp"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#ifndef ENABLE_VIRTUAL_TERMINAL_INPUT
#define ENABLE_VIRTUAL_TERMINAL_INPUT 0x0200
#endif

namespace domectl {

namespace {

// The exit status the interruption gives, as POSIX shells show signals;
// 0 for none yet.
std::atomic<int> interrupt_seen{0};
// Set on an interruption, so that a pause can wait for it.
HANDLE interrupt_event = nullptr;

BOOL WINAPI note_interrupt(DWORD event) {
    int status = 0;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        status = 130;
        break;
    case CTRL_CLOSE_EVENT:
        status = 129;
        break;
    default:
        return FALSE;
    }
    int none = 0;
    interrupt_seen.compare_exchange_strong(none, status);
    if (interrupt_event != nullptr) {
        SetEvent(interrupt_event);
    }
    // A closed console ends the process as soon as this returns; held here,
    // the main thread has the few seconds Windows grants to stop the domes
    // and exit by itself.
    if (event == CTRL_CLOSE_EVENT) {
        Sleep(INFINITE);
    }
    return TRUE;
}

std::string last_error() { return windows_error_text(GetLastError()); }

using Clock = std::chrono::steady_clock;

DWORD milliseconds_left(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<DWORD>(std::clamp<decltype(left)>(left, 0, MAXDWORD - 1));
}

// The status lines redraw themselves with "\r\x1b[K"; a console shows that
// only with its escape sequence processing on. Switched on here alone, for
// listen and interactive both; kept on to the end, and put back then, so a
// status line written last is still drawn right.
bool escape_sequences_on_console() {
    static const bool on = [] {
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode = 0;
        if (out == INVALID_HANDLE_VALUE || out == nullptr || !GetConsoleMode(out, &mode)) {
            return false;
        }
        if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
            return true;
        }
        if (!SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
            return false;
        }
        static DWORD saved_mode = mode;
        std::atexit([] {
            std::fflush(stdout);
            SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), saved_mode);
        });
        return true;
    }();
    return on;
}

// A file, a pipe or a console on standard input; each waits its own way.
class HandleSource final : public ByteSource {
  public:
    HandleSource(std::string name, HANDLE handle, bool owned)
        : name_(std::move(name)), handle_(handle), owned_(owned) {
        DWORD mode = 0;
        if (GetConsoleMode(handle_, &mode)) {
            kind_ = Kind::console;
        } else if (GetFileType(handle_) == FILE_TYPE_PIPE) {
            kind_ = Kind::pipe;
        }
    }
    HandleSource(const HandleSource&) = delete;
    HandleSource& operator=(const HandleSource&) = delete;
    ~HandleSource() override {
        if (owned_) {
            CloseHandle(handle_);
        }
    }

    std::optional<std::size_t> read_some(std::span<std::uint8_t> into,
                                         std::chrono::milliseconds timeout) override {
        if (kind_ == Kind::pipe && !pipe_has_bytes(timeout)) {
            return ended_ ? std::nullopt : std::optional<std::size_t>(0);
        }
        if (kind_ == Kind::console) {
            const DWORD waited = WaitForSingleObject(
                handle_,
                static_cast<DWORD>(std::clamp<long long>(timeout.count(), 0, MAXDWORD - 1)));
            if (waited == WAIT_TIMEOUT) {
                return 0;
            }
            if (waited != WAIT_OBJECT_0) {
                throw IoError("cannot wait for " + name_ + ": " + last_error());
            }
        }
        DWORD count = 0;
        if (!ReadFile(handle_, into.data(), static_cast<DWORD>(into.size()), &count, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
                return std::nullopt;
            }
            // Ctrl-C cuts a console read short; the flag says the rest.
            if (error == ERROR_OPERATION_ABORTED) {
                return 0;
            }
            throw IoError("cannot read " + name_ + ": " + windows_error_text(error));
        }
        if (count == 0) {
            // An empty console read is Ctrl-C or Ctrl-Z at a line's start.
            if (kind_ == Kind::console && interrupted()) {
                return 0;
            }
            return std::nullopt;
        }
        return static_cast<std::size_t>(count);
    }

  private:
    enum class Kind { file, pipe, console };

    // Pipes cannot be waited on; polled instead, often enough that a
    // frame is shown as it comes and seldom enough to cost nothing.
    bool pipe_has_bytes(std::chrono::milliseconds timeout) {
        const Clock::time_point deadline = Clock::now() + timeout;
        for (;;) {
            DWORD available = 0;
            if (!PeekNamedPipe(handle_, nullptr, 0, nullptr, &available, nullptr)) {
                const DWORD error = GetLastError();
                if (error == ERROR_BROKEN_PIPE) {
                    ended_ = true;
                    return false;
                }
                // Wine's stand-in for a pipe from a Linux program cannot be
                // peeked; it is read as it comes, like a file.
                if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
                    kind_ = Kind::file;
                    return true;
                }
                throw IoError("cannot wait for " + name_ + ": " + windows_error_text(error));
            }
            if (available > 0) {
                return true;
            }
            const DWORD left = milliseconds_left(deadline);
            if (left == 0 || interrupted()) {
                return false;
            }
            Sleep(std::min<DWORD>(left, 10));
        }
    }

    std::string name_;
    HANDLE handle_;
    bool owned_;
    Kind kind_ = Kind::file;
    bool ended_ = false;
};

// The key events of the console as the bytes a terminal sends for them, so
// that the same key reader serves both.
std::string key_bytes(const KEY_EVENT_RECORD& key) {
    if (!key.bKeyDown) {
        return {};
    }
    std::string once;
    switch (key.wVirtualKeyCode) {
    case VK_UP:
        once = "\x1b[A";
        break;
    case VK_DOWN:
        once = "\x1b[B";
        break;
    case VK_RIGHT:
        once = "\x1b[C";
        break;
    case VK_LEFT:
        once = "\x1b[D";
        break;
    case VK_TAB:
        // Shift-Tab as a terminal sends it.
        once = (key.dwControlKeyState & SHIFT_PRESSED) != 0 ? "\x1b[Z" : "\t";
        break;
    default:
        // Every key the control knows is ASCII; the rest is dropped here
        // rather than turned into bytes that would mean another key.
        if (key.uChar.UnicodeChar == 0 || key.uChar.UnicodeChar >= 0x80) {
            return {};
        }
        once = std::string(1, static_cast<char>(key.uChar.UnicodeChar));
        break;
    }
    std::string bytes;
    for (WORD i = 0; i < std::max<WORD>(key.wRepeatCount, 1); ++i) {
        bytes += once;
    }
    return bytes;
}

class ConsoleKeyboard final : public ByteSource {
  public:
    ConsoleKeyboard(HANDLE input, DWORD saved_input) : input_(input), saved_input_(saved_input) {}
    ConsoleKeyboard(const ConsoleKeyboard&) = delete;
    ConsoleKeyboard& operator=(const ConsoleKeyboard&) = delete;
    ~ConsoleKeyboard() override {
        std::fflush(stdout);
        SetConsoleMode(input_, saved_input_);
    }

    std::optional<std::size_t> read_some(std::span<std::uint8_t> into,
                                         std::chrono::milliseconds timeout) override {
        const Clock::time_point deadline = Clock::now() + timeout;
        // Mouse, focus and key-up events wake the wait too; only keys count.
        while (pending_.empty()) {
            const DWORD waited = WaitForSingleObject(input_, milliseconds_left(deadline));
            if (waited == WAIT_TIMEOUT) {
                return 0;
            }
            if (waited != WAIT_OBJECT_0) {
                throw IoError("cannot wait for the keyboard: " + last_error());
            }
            INPUT_RECORD records[32];
            DWORD count = 0;
            if (!ReadConsoleInputW(input_, records, 32, &count)) {
                throw IoError("cannot read the keyboard: " + last_error());
            }
            for (DWORD i = 0; i < count; ++i) {
                if (records[i].EventType == KEY_EVENT) {
                    pending_ += key_bytes(records[i].Event.KeyEvent);
                }
            }
            if (pending_.empty() && milliseconds_left(deadline) == 0) {
                return 0;
            }
        }
        const std::size_t count = std::min(into.size(), pending_.size());
        std::copy_n(pending_.begin(), count, into.begin());
        pending_.erase(0, count);
        return count;
    }

  private:
    HANDLE input_;
    DWORD saved_input_;
    std::string pending_;
};

}  // namespace

void watch_for_interrupts() {
    if (interrupt_event == nullptr) {
        interrupt_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    SetConsoleCtrlHandler(note_interrupt, TRUE);
}

bool interrupted() { return interrupt_seen != 0; }

int interruption_status() { return interrupt_seen; }

// Windows has no SIGPIPE: a write to a closed pipe fails and is reported.
void watch_for_broken_pipes() {}

bool pause_unless_interrupted(std::chrono::milliseconds duration) {
    const Clock::time_point deadline = Clock::now() + duration;
    while (!interrupted()) {
        const DWORD left = milliseconds_left(deadline);
        if (left == 0) {
            return true;
        }
        if (interrupt_event != nullptr) {
            WaitForSingleObject(interrupt_event, left);
        } else {
            Sleep(left);
        }
    }
    return false;
}

bool output_is_terminal() {
    // A console that cannot draw the status line gets the plain listing.
    return escape_sequences_on_console();
}

bool input_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

std::string end_of_input_keys() { return "Ctrl-Z then Enter"; }

int terminal_columns() {
    // Standard output's handle is the trace's pipe while it is captured.
    const HANDLE handles[] = {
        reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(standard_output_stream()))),
        GetStdHandle(STD_ERROR_HANDLE)};
    for (const HANDLE handle : handles) {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (handle != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(handle, &info)) {
            return info.srWindow.Right - info.srWindow.Left + 1;
        }
    }
    return 0;
}

// The status line is measured at each redraw, and the keyboard's wait is
// short: a resized console is seen without a signal.
void watch_for_resizes() {}

std::unique_ptr<ByteSource> open_byte_source(const std::string& path) {
    if (path == "-") {
        // The C runtime's text mode is never read through here, but a byte
        // read on standard input elsewhere must not be translated either.
        (void)_setmode(_fileno(stdin), _O_BINARY);
        return std::make_unique<HandleSource>("standard input", GetStdHandle(STD_INPUT_HANDLE),
                                              false);
    }
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw IoError("cannot open " + path + ": " + last_error());
    }
    return std::make_unique<HandleSource>(path, handle, true);
}

std::unique_ptr<ByteSource> open_keyboard() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved_input = 0;
    if (input == INVALID_HANDLE_VALUE || input == nullptr || !GetConsoleMode(input, &saved_input)) {
        throw UsageError("interactive needs a terminal on standard input");
    }
    // The status line needs escape sequences drawn; output is otherwise
    // left as it was.
    (void)escape_sequences_on_console();
    // The keyboard owns the saved mode before it is changed, so every way
    // out from here puts it back.
    auto keyboard = std::make_unique<ConsoleKeyboard>(input, saved_input);
    // Keys one by one and unechoed, Ctrl-C as a key; the arrows come as key
    // codes, which the keyboard turns into the terminal's sequences itself.
    const DWORD raw =
        saved_input & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                          ENABLE_PROCESSED_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
    if (!SetConsoleMode(input, raw)) {
        throw IoError("cannot set up the console: " + last_error());
    }
    return keyboard;
}

}  // namespace domectl
