// SPDX-License-Identifier: Apache-2.0
#pragma once
// The bench's driver host: one driver instance per dome, each request
// handed to its dome's instance, a refusal and the driver's trace lines
// published. No lock of its own: its callers hold the bench's.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/addresses.hpp"
#include "host/dome_sessions.hpp"
#include "host/driver_library.hpp"
#include "host/script.hpp"
#include "motion/motion_log.hpp"
#include "platform/driver_trace.hpp"
#include "web/bench_events.hpp"

namespace domectl::web {

// The driver's trace lines, whole, for the drivers of every line: one pipe
// for the whole process, so one reader with a lock, or a line read in two
// pieces by two lines' drivers would be published as two.
class TraceLines {
  public:
    explicit TraceLines(DriverTrace& trace) : trace_(trace) {}

    // The whole lines written since the last call; a line still being
    // written waits for its end.
    std::vector<std::string> take();

  private:
    std::mutex mutex_;
    DriverTrace& trace_;
    std::string partial_;
};

class BenchDrivers {
  public:
    // The frames go to line, whose writer keeps line_log.
    BenchDrivers(const DriverLibrary& driver, FrameSink& line, DomeAddress first_address,
                 motion::MotionLog& line_log, BenchEvents& events)
        : sessions_(driver, line, first_address, address_parameters(first_address), &line_log),
          events_(events) {}

    // The request to the dome's instance; a refusal is published.
    std::int32_t apply(DomeAddress address, const Request& request,
                       motion::Priority priority = motion::Priority::change);
    // Stops what of axes still moves on the dome (a direction key let go of).
    void stop_moving(DomeAddress address, motion::Axes axes);
    // Every motion of every dome stopped; the first failure rethrown after.
    void stop_all();

    // From now on the driver's trace lines are taken from trace (a
    // capture's) and published; null leaves them where they go.
    void read_trace_from(TraceLines* trace) { trace_ = trace; }

  private:
    void publish_trace();

    DomeSessions sessions_;
    BenchEvents& events_;
    TraceLines* trace_ = nullptr;
};

}  // namespace domectl::web
