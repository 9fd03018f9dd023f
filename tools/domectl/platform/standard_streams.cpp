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

}  // namespace

void check_standard_output() {
    // std::cout writes through C's stdout (they are kept in step), and so
    // does the driver: one error flag covers both.
    if (failure == 0 && std::ferror(stdout) != 0) {
        failure = errno != 0 ? errno : EIO;
    }
    if (failure != 0) {
        throw IoError(std::string("standard output: ") + std::strerror(failure));
    }
}

void flush_standard_output() {
    std::cout.flush();
    if (std::fflush(stdout) != 0 && failure == 0) {
        failure = errno != 0 ? errno : EIO;
    }
    check_standard_output();
}

}  // namespace domectl
