// SPDX-License-Identifier: Apache-2.0
#pragma once
// Runs domectl as a child process (started as a BackgroundProcess) with given
// standard input and collects what it writes, and optionally what arrives on
// a pseudo-terminal.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "background_process.hpp"

namespace domectl::testing {

struct ChildResult {
    int exit_status = -1;  // -1: killed or did not exit normally
    std::string out;
    std::string err;
    // Bytes read from line_fd while the child ran and after it exited.
    std::vector<std::uint8_t> line;
};

// Runs the program at path with these arguments (argv[0] is added). line_fd,
// when not -1, is a non-blocking descriptor that is drained alongside.
// After limit, kills the child and fails the calling test with what the
// child had written so far.
ChildResult run_child(const std::string& path, const std::vector<std::string>& arguments,
                      const std::string& input = "", int line_fd = -1,
                      std::chrono::seconds limit = kWaitLimit);

}  // namespace domectl::testing
