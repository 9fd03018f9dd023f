// SPDX-License-Identifier: Apache-2.0
#include "platform/output_capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "errors.hpp"

namespace domectl {

namespace {

// Sends standard output into a pipe for as long as the object lives and lets the caller collect
// the text. The constructor keeps a duplicate of the real output in saved_, take returns what has
// been printed since the last call, and the destructor puts the real output back.
class PipeCapture final : public OutputCapture {
  public:
    PipeCapture() {
        int ends[2];
        if (pipe(ends) != 0) {
            throw IoError(std::string("cannot capture standard output: ") + std::strerror(errno));
        }
        read_end_ = ends[0];
        // Text still buffered from before goes to the real output; flushed later, it would land in
        // the capture.
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        if (saved_ < 0 || dup2(ends[1], STDOUT_FILENO) < 0 ||
            fcntl(read_end_, F_SETFL, O_NONBLOCK) != 0 ||
            fcntl(read_end_, F_SETFD, FD_CLOEXEC) != 0) {
            // Kept before the closes, which may change errno.
            const int error = errno;
            close(ends[0]);
            close(ends[1]);
            throw IoError(std::string("cannot capture standard output: ") + std::strerror(error));
        }
        close(ends[1]);
    }

    ~PipeCapture() override {
        // Must come before dup2: leftover text then goes into the pipe and is dropped with it,
        // instead of appearing on the restored output.
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        close(read_end_);
    }

    std::string take() override {
        std::fflush(stdout);
        std::string text;
        char buffer[4096];
        for (;;) {
            const ssize_t count = read(read_end_, buffer, sizeof buffer);
            if (count > 0) {
                text.append(buffer, static_cast<std::size_t>(count));
            } else if (count < 0 && errno == EINTR) {
                continue;
            } else {
                return text;  // empty for now (EAGAIN)
            }
        }
    }

  private:
    int read_end_ = -1;
    int saved_ = -1;
};

}  // namespace

std::unique_ptr<OutputCapture> capture_standard_output() { return std::make_unique<PipeCapture>(); }

}  // namespace domectl
