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
#include <string>
#include <string_view>

namespace domectl {

// capture is for a caller that shows the lines itself (serve); --trace does
// not offer it.
enum class TraceMode { show, hide, mark, capture };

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
    // Nothing in capture mode, which leaves the lines to take().
    void drain();

    // What the driver has written since the last call, as it wrote it;
    // empty in show mode. Never waits.
    std::string take();

  private:
    struct Capture;
    TraceMode mode_;
    std::unique_ptr<Capture> capture_;
    bool line_start_ = true;
};

}  // namespace domectl
