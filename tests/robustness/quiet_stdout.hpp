// SPDX-License-Identifier: Apache-2.0
#pragma once
// Points the process's standard output at the null device while in scope:
// heavy tests would otherwise fill the log with the driver's trace lines.

#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace speed_dome::testing {

class QuietStdout {
  public:
    QuietStdout() {
        std::fflush(stdout);
#if defined(_WIN32)
        saved_ = _dup(_fileno(stdout));
        const int null = _open("NUL", _O_WRONLY);
        if (saved_ >= 0 && null >= 0) {
            _dup2(null, _fileno(stdout));
        }
        if (null >= 0) {
            _close(null);
        }
#else
        saved_ = dup(fileno(stdout));
        const int null = open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && null >= 0) {
            dup2(null, fileno(stdout));
        }
        if (null >= 0) {
            close(null);
        }
#endif
    }

    ~QuietStdout() {
        std::fflush(stdout);
        if (saved_ < 0) {
            return;
        }
#if defined(_WIN32)
        _dup2(saved_, _fileno(stdout));
        _close(saved_);
#else
        dup2(saved_, fileno(stdout));
        close(saved_);
#endif
    }

    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

  private:
    int saved_ = -1;
};

}  // namespace speed_dome::testing
