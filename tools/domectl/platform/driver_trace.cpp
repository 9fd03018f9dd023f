// SPDX-License-Identifier: Apache-2.0
#include "platform/driver_trace.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>

#include "errors.hpp"
#include "platform/standard_streams.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace domectl {

namespace {

// Separates what the driver writes to standard output from domectl's own std::cout text. The
// constructor duplicates descriptor 1 for domectl, puts a pipe in its place and points std::cout
// at the copy through a FileBuffer. take() then empties the pipe without waiting, and drain()
// passes the text on, marks it or drops it by mode. In show mode no Capture is made, and a null
// capture_ leaves the other methods nothing to do.
std::string reason() { return std::strerror(errno); }

// std::cout onto a C stream other than stdout.
class FileBuffer final : public std::streambuf {
  public:
    explicit FileBuffer(std::FILE* file) : file_(file) {}

  protected:
    // No put area is set, so single characters land here and blocks in xsputn(); the C stream does
    // the buffering. An eof argument carries no character and must still report success.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        return std::fputc(c, file_) == EOF ? traits_type::eof() : c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        return static_cast<std::streamsize>(
            std::fwrite(text, 1, static_cast<std::size_t>(count), file_));
    }
    int sync() override { return std::fflush(file_) == 0 ? 0 : -1; }

  private:
    std::FILE* file_;
};

#if defined(_WIN32)
int duplicate(int fd) { return _dup(fd); }
int replace(int from, int to) { return _dup2(from, to); }
void close_descriptor(int fd) { _close(fd); }
// Text mode, as stdout has it: lines end the same with the trace captured.
std::FILE* open_stream(int fd) { return _fdopen(fd, "w"); }
bool make_pipe(int fds[2]) { return _pipe(fds, 4096, _O_BINARY | _O_NOINHERIT) == 0; }
// What the pipe holds now, without waiting: anonymous pipes cannot be set
// not to block, so they are asked first.
long read_waiting(int fd, char* into, unsigned size) {
    DWORD available = 0;
    if (!PeekNamedPipe(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), nullptr, 0, nullptr,
                       &available, nullptr) ||
        available == 0) {
        return 0;
    }
    return _read(fd, into, available < size ? available : size);
}
#else
int duplicate(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }
int replace(int from, int to) { return dup2(from, to); }
void close_descriptor(int fd) { close(fd); }
std::FILE* open_stream(int fd) { return fdopen(fd, "w"); }
bool make_pipe(int fds[2]) {
    // Only the read end is set not to block, so an empty pipe ends the loop in take() instead of
    // holding it.
    return pipe2(fds, O_CLOEXEC) == 0 && fcntl(fds[0], F_SETFL, O_NONBLOCK) == 0;
}
long read_waiting(int fd, char* into, unsigned size) {
    const ssize_t count = read(fd, into, size);
    return count < 0 ? 0 : count;
}
#endif

}  // namespace

std::optional<TraceMode> parse_trace_mode(std::string_view text) {
    if (text == "show") {
        return TraceMode::show;
    }
    if (text == "hide") {
        return TraceMode::hide;
    }
    if (text == "mark") {
        return TraceMode::mark;
    }
    return std::nullopt;
}

struct DriverTrace::Capture {
    // domectl's own output: standard output as it was.
    std::FILE* own = nullptr;
    std::unique_ptr<FileBuffer> buffer;
    std::streambuf* saved_buffer = nullptr;
    // The read end of the driver's standard output.
    int pipe = -1;
};

DriverTrace::DriverTrace(TraceMode mode) : mode_(mode) {
    if (mode == TraceMode::show) {
        return;
    }
    // Text still buffered for the old standard output has to leave before descriptor 1 changes, or
    // it would turn up in the pipe as the driver's.
    std::cout.flush();
    std::fflush(stdout);
    auto capture = std::make_unique<Capture>();
    int fds[2] = {-1, -1};
    const int own = duplicate(1);
    if (own < 0 || !make_pipe(fds) || replace(fds[1], 1) < 0) {
        throw IoError("cannot capture the driver's standard output: " + reason());
    }
    close_descriptor(fds[1]);
    capture->pipe = fds[0];
    capture->own = open_stream(own);
    if (capture->own == nullptr) {
        throw IoError("cannot capture the driver's standard output: " + reason());
    }
    capture->buffer = std::make_unique<FileBuffer>(capture->own);
    capture->saved_buffer = std::cout.rdbuf(capture->buffer.get());
    use_for_standard_output(capture->own);
    capture_ = std::move(capture);
}

DriverTrace::~DriverTrace() {
    if (!capture_) {
        return;
    }
    drain();
    std::cout.flush();
    // capture_ owns the FileBuffer and is freed after this body, so std::cout must let go of it
    // first.
    std::cout.rdbuf(capture_->saved_buffer);
    // Left open: standard output's failures are still to be told at the end.
    close_descriptor(capture_->pipe);
}

std::string DriverTrace::take() {
    std::string text;
    if (!capture_) {
        return text;
    }
    // The driver's text may still sit in stdout's buffer, short of the pipe.
    std::fflush(stdout);
    char bytes[4096];
    for (long count; (count = read_waiting(capture_->pipe, bytes, sizeof bytes)) > 0;) {
        text.append(bytes, static_cast<std::size_t>(count));
    }
    return text;
}

void DriverTrace::drain() {
    if (mode_ == TraceMode::capture) {
        return;
    }
    const std::string text = take();
    // In hide mode take() has already run, so the pipe is emptied though nothing is shown.
    if (mode_ == TraceMode::hide || text.empty()) {
        return;
    }
    std::string marked;
    for (const char c : text) {
        // line_start_ lasts between calls: "Ti" in one drain and "lt\n" in the next come out as a
        // single "driver: Tilt" line.
        if (line_start_) {
            marked += "driver: ";
        }
        marked += c;
        line_start_ = c == '\n';
    }
    std::cout << marked;
}

}  // namespace domectl
