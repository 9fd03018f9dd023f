// SPDX-License-Identifier: Apache-2.0
#pragma once
// The driver writes its trace lines ("Pan", "Tilt") to standard output, the
// same stream domectl writes its own lines to. To hide them, or mark them,
// domectl keeps its own output on a stream of its own and makes the
// driver's standard output a pipe, which it empties into its output at
// each frame and after each request, where the lines stood. The driver
// itself does nothing differently.

#include <memory>
#include <optional>
#include <string_view>

namespace domectl {

enum class TraceMode { show, hide, mark };

// "show", "hide", "mark"; none for anything else.
std::optional<TraceMode> parse_trace_mode(std::string_view text);

class DriverTrace {
  public:
    // show captures nothing. Throws IoError when the pipe cannot be made.
    explicit DriverTrace(TraceMode mode);
    DriverTrace(const DriverTrace&) = delete;
    DriverTrace& operator=(const DriverTrace&) = delete;
    ~DriverTrace();

    // Moves what the driver has written so far into domectl's output: each
    // line as it is, not at all, or after "driver: ".
    void drain();

  private:
    struct Capture;
    TraceMode mode_;
    std::unique_ptr<Capture> capture_;
    bool line_start_ = true;
};

}  // namespace domectl
