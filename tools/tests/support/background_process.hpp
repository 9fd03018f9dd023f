// SPDX-License-Identifier: Apache-2.0
#pragma once
// A child process that runs alongside the test, with its standard streams
// on descriptors the test chooses (a pipe, a pseudo-terminal).

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace domectl::testing {

// How long a test waits for anything a child should do at once: a frame on
// the line, a line of output, its end. A few seconds, so that a fault fails
// fast; every wait that runs out fails the test with what it did see.
inline constexpr std::chrono::seconds kWaitLimit{5};

class BackgroundProcess {
  public:
    // in, out and err become the child's 0, 1 and 2; a negative one leaves
    // that descriptor closed in the child. With
    // controlling_terminal, the child gets a session of its own with in (a
    // terminal) as its controlling terminal, as a shell would give it.
    BackgroundProcess(const std::string& path, const std::vector<std::string>& arguments, int in,
                      int out, int err, bool controlling_terminal = false);
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    // Kills a child that is still running.
    ~BackgroundProcess();

    pid_t pid() const { return pid_; }
    void signal(int signal_number) const;

    // The exit status, or -1 when it was killed or did not end within limit
    // (it is killed then, and the test fails saying so).
    int wait(std::chrono::seconds limit = kWaitLimit);

  private:
    std::string command_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Reads the non-blocking fd into text until done(text) holds or limit has
// passed; between reads calls also, when given (to relay bytes, say).
// Returns whether done held; when it did not, the test fails with the bytes
// read so far.
bool read_until(int fd, std::string& text, const std::function<bool(const std::string&)>& done,
                std::chrono::seconds limit = kWaitLimit, const std::function<void()>& also = {});

// Everything fd (non-blocking) holds now, up to its end for a pipe whose
// writers have all gone.
std::string read_available(int fd);

// How often needle occurs in haystack.
std::size_t count_of(const std::string& haystack, const std::string& needle);

}  // namespace domectl::testing
