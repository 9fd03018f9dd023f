// SPDX-License-Identifier: Apache-2.0
#include "child_process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "background_process.hpp"
#include "bytes.hpp"
#include "pipe.hpp"

namespace domectl::testing {

namespace {

// Reads what is there; false once the descriptor has reached its end.
template <typename Buffer>
bool read_some(int fd, Buffer& into) {
    char buffer[4096];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) {
        into.insert(into.end(), buffer, buffer + count);
        return true;
    }
    // Nothing to read yet or an interrupted call leaves the stream open; a count of 0 or another
    // error counts as its end.
    return count < 0 && (errno == EAGAIN || errno == EINTR);
}

}  // namespace

// One loop polls every stream, so neither side can block for good on a full pipe while the other
// waits. It ends when output and errors have both ended, or at the limit; only then is the exit
// status collected.
ChildResult run_child(const std::string& path, const std::vector<std::string>& arguments,
                      const ChildOptions& options) {
    const std::string& input = options.input;
    const int line_fd = options.line_fd;
    const std::chrono::seconds limit = options.limit;
    // A child that exits before reading its input must not kill the test.
    signal(SIGPIPE, SIG_IGN);
    Pipe in;
    Pipe out;
    Pipe err;
    BackgroundProcess child(path, arguments, options.input_fd >= 0 ? options.input_fd : in.read,
                            options.output_fd >= 0 ? options.output_fd : out.write, err.write);
    // The child has its own copies of these ends. Were the write ends kept open here, the reads
    // below would never see the end of the output.
    in.close_read();
    out.close_write();
    err.close_write();

    // A blocking write of a long input could hang here while the child is itself stuck writing
    // output nobody reads.
    fcntl(in.write, F_SETFL, O_NONBLOCK);
    ChildResult result;
    std::size_t written = 0;
    if (input.empty() || options.input_fd >= 0) {
        in.close_write();
    }
    // With output_fd given, the pipe is not polled and result.out stays empty.
    bool out_open = options.output_fd < 0;
    bool err_open = true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool in_time = true;
    while (out_open || err_open) {
        if (std::chrono::steady_clock::now() > deadline) {
            child.signal(SIGKILL);
            in_time = false;
            break;
        }
        std::vector<pollfd> fds;
        if (out_open) {
            fds.push_back({out.read, POLLIN, 0});
        }
        if (err_open) {
            fds.push_back({err.read, POLLIN, 0});
        }
        if (in.write >= 0) {
            fds.push_back({in.write, POLLOUT, 0});
        }
        if (line_fd >= 0) {
            fds.push_back({line_fd, POLLIN, 0});
        }
        poll(fds.data(), fds.size(), 100);
        for (const pollfd& entry : fds) {
            // Hang-ups and errors are reported even though not asked for, so a closed pipe still
            // gets through to read_some, which finds its end.
            if (entry.revents == 0) {
                continue;
            }
            if (entry.fd == out.read) {
                out_open = read_some(out.read, result.out);
            } else if (entry.fd == err.read) {
                err_open = read_some(err.read, result.err);
            } else if (entry.fd == line_fd) {
                // The result is ignored: the line's end does not decide when the loop stops.
                read_some(line_fd, result.line);
            } else if (entry.fd == in.write) {
                const ssize_t count =
                    write(in.write, input.data() + written, input.size() - written);
                if (count > 0) {
                    written += static_cast<std::size_t>(count);
                }
                // A full pipe keeps the rest for a later round: after 4096 of 10000 bytes, the
                // next write starts at 4096 with 5904 to go. Closing after the last byte gives the
                // child its end of input; a child that stopped reading is given no more.
                if ((count < 0 && errno != EAGAIN) || written == input.size()) {
                    in.close_write();
                }
            }
        }
    }
    in.close_write();
    out.close_read();
    err.close_read();

    // Gives -1 for a child killed above. One that closed its output but still runs gets wait's own
    // default limit, not options.limit.
    result.exit_status = child.wait();
    if (line_fd >= 0) {
        // Whatever the child wrote last is in the terminal's buffer by now.
        char buffer[4096];
        // Stops at the first read that brings nothing, which is why line_fd must be non-blocking.
        for (ssize_t count; (count = ::read(line_fd, buffer, sizeof buffer)) > 0;) {
            result.line.insert(result.line.end(), buffer, buffer + count);
        }
    }
    if (!in_time) {
        std::string command = path;
        for (const std::string& argument : arguments) {
            command += " " + argument;
        }
        // Reported only now, so that the message includes the bytes drained from the line after
        // the kill.
        ADD_FAILURE() << command << "\ndid not end within " << limit.count()
                      << " s; killed it, having taken " << written << " of " << input.size()
                      << " bytes of input.\nIts output: " << printable(result.out)
                      << "\nIts errors: " << printable(result.err)
                      << (line_fd >= 0 ? "\nThe line: " + hex_of(result.line) : "");
    }
    return result;
}

}  // namespace domectl::testing
