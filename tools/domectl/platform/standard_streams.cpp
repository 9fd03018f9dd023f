// SPDX-License-Identifier: Apache-2.0
#include "platform/standard_streams.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "errors.hpp"

namespace domectl {

namespace {

// The first failure's errno, kept: later calls may change errno.
int failure = 0;
std::FILE* output = stdout;

}  // namespace

void check_standard_output() {
    // std::cout writes through this C stream (by default stdout, which it
    // is kept in step with), and so does the driver unless its output is
    // captured: one error flag covers both.
    if (failure == 0 && std::ferror(output) != 0) {
        failure = errno != 0 ? errno : EIO;
    }
    if (failure != 0) {
        throw IoError(std::string("standard output: ") + std::strerror(failure));
    }
}

void flush_standard_output() {
    std::cout.flush();
    if (std::fflush(output) != 0 && failure == 0) {
        failure = errno != 0 ? errno : EIO;
    }
    check_standard_output();
}

void buffer_standard_output(bool line_by_line) {
    static char buffer[1 << 16];
    std::setvbuf(output, buffer, line_by_line ? _IOLBF : _IOFBF, sizeof buffer);
}

void use_for_standard_output(std::FILE* file) { output = file; }

std::FILE* standard_output_stream() { return output; }

}  // namespace domectl
