// SPDX-License-Identifier: Apache-2.0
#pragma once
// Standard output led into a pipe that domectl reads back, so that what the
// driver writes there (its trace lines) is domectl's to show where it wants.
// Each platform has its own output_capture.cpp.

#include <memory>
#include <string>

namespace domectl {

class OutputCapture {
  public:
    // Puts standard output back.
    virtual ~OutputCapture() = default;
    // Flushes stdout and returns what has been written to it since the
    // last call; never waits.
    virtual std::string take() = 0;
};

// From here on standard output (stdout and descriptor 1) goes to the
// capture until it is destroyed. Throws IoError.
std::unique_ptr<OutputCapture> capture_standard_output();

}  // namespace domectl
