// SPDX-License-Identifier: Apache-2.0
#include "background_process.hpp"

#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "bytes.hpp"

namespace domectl::testing {

// Starts a child with fork and exec, signals it, waits for it against a deadline and reads
// non-blocking descriptors by polling. The constructor sets pid_. wait and the destructor share
// reaped_, which is set once there is no child left to collect, so the destructor kills and reaps
// only a child that wait has not dealt with. read_until and read_available work on descriptors the
// caller owns, so a test can gather output while the child runs, call wait, then drain what is
// left.
BackgroundProcess::BackgroundProcess(const std::string& path,
                                     const std::vector<std::string>& arguments, int in, int out,
                                     int err, bool controlling_terminal) {
    command_ = path;
    for (const std::string& argument : arguments) {
        command_ += " " + argument;
    }
    // execv takes pointers to mutable characters, so the arguments are copied. The pointers are
    // taken only once storage is complete, since growing it could move the strings, and before the
    // fork, since allocating is not async-signal-safe.
    std::vector<std::string> storage{path};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (controlling_terminal) {
            // TIOCSCTTY works only for a session leader that has no controlling terminal yet,
            // hence setsid first.
            setsid();
            ioctl(in, TIOCSCTTY, 0);
        }
        const int wanted[3] = {in, out, err};
        for (int fd = 0; fd < 3; ++fd) {
            if (wanted[fd] >= 0) {
                dup2(wanted[fd], fd);
            }
        }
        // Closing waits until every dup2 is done: with in -1 and out 0, closing 0 first would
        // leave nothing to copy to 1.
        for (int fd = 0; fd < 3; ++fd) {
            if (wanted[fd] < 0) {
                close(fd);
            }
        }
        // The test's default SIGPIPE handling is not the child's business.
        ::signal(SIGPIPE, SIG_DFL);
        execv(path.c_str(), argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and the buffered output
        // inherited from the test.
        _exit(127);
    }
}

BackgroundProcess::~BackgroundProcess() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void BackgroundProcess::signal(int signal_number) const { kill(pid_, signal_number); }

int BackgroundProcess::wait(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            // Nothing is left to collect, and the destructor must not signal a pid the system may
            // have given to another process.
            reaped_ = true;
            return -1;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            reaped_ = true;
            ADD_FAILURE() << command_ << "\ndid not end within " << limit.count()
                          << " s; killed it";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reaped_ = true;
    // A child ended by a signal gives -1, so a status of 130 means it exited with that number
    // itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool read_until(int fd, std::string& text, const std::function<bool(const std::string&)>& done,
                std::chrono::seconds limit, const std::function<void()>& also) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done(text)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "waited " << limit.count() << " s in vain; read so far "
                          << printable(text);
            return false;
        }
        if (also) {
            also();
        }
        pollfd entry{fd, POLLIN, 0};
        // The short timeout brings a silent descriptor back to the deadline check and to also
        // every 20 ms.
        if (poll(&entry, 1, 20) > 0) {
            char buffer[4096];
            const ssize_t count = read(fd, buffer, sizeof buffer);
            if (count > 0) {
                text.append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
                // The other end has gone: nothing more will come.
                if (done(text)) {
                    return true;
                }
                // poll returns at once on a descriptor whose other end has gone, so without this
                // pause the loop would spin until the limit.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
    return true;
}

std::string read_available(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count > 0) {
            text.append(buffer, static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            return text;
        }
    }
}

std::size_t count_of(const std::string& haystack, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

}  // namespace domectl::testing
