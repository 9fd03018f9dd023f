// SPDX-License-Identifier: Apache-2.0
#pragma once
// A pipe for a child process's standard streams. Both ends are
// close-on-exec, so only the descriptors handed to a child reach it.

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace domectl::testing {

class Pipe {
  public:
    // The flag belongs to the pipe, not to one descriptor: a read end that
    // does not block stays so in the child it is handed to.
    enum class ReadEnd { blocking, nonblocking };

    int read = -1;
    int write = -1;

    explicit Pipe(ReadEnd mode = ReadEnd::blocking) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        read = fds[0];
        write = fds[1];
        if (mode == ReadEnd::nonblocking) {
            fcntl(read, F_SETFL, O_NONBLOCK);
        }
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        close_read();
        close_write();
    }

    void close_read() { close_end(read); }
    void close_write() { close_end(write); }

  private:
    static void close_end(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
};

}  // namespace domectl::testing
