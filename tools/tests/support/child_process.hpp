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

struct ChildOptions {
    // Written to the child's standard input, a pipe, unless input_fd (a
    // file, say) is given to be its standard input instead.
    std::string input;
    int input_fd = -1;
    // The child's standard output instead of a pipe (/dev/full, say).
    int output_fd = -1;
    // A non-blocking descriptor drained alongside into ChildResult::line.
    int line_fd = -1;
    std::chrono::seconds limit = kWaitLimit;
};

// Runs the program at path with these arguments (argv[0] is added). After
// the limit, kills the child and fails the calling test with what the child
// had written so far.
ChildResult run_child(const std::string& path, const std::vector<std::string>& arguments,
                      const ChildOptions& options);

inline ChildResult run_child(const std::string& path, const std::vector<std::string>& arguments,
                             const std::string& input = "", int line_fd = -1) {
    ChildOptions options;
    options.input = input;
    options.line_fd = line_fd;
    return run_child(path, arguments, options);
}

}  // namespace domectl::testing
