// SPDX-License-Identifier: Apache-2.0
#pragma once
// What serve and onvif share of their start and their end: the domes and
// their lines (--port with --address, or --line ADDRESSES=PORT once per
// line), the driver loaded and what it announces, every line opened before
// anything is served with a bench for each on one hub, and the end that
// stops every dome that moved on every line.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "caps/capabilities_document.hpp"
#include "cli/command_setup.hpp"
#include "cli/subcommands.hpp"
#include "host/addresses.hpp"
#include "host/driver_library.hpp"
#include "motion/ending_guard.hpp"
#include "platform/driver_trace.hpp"
#include "platform/line_settings.hpp"
#include "platform/serial_port.hpp"
#include "web/bench_lines.hpp"
#include "web/event_hub.hpp"

namespace domectl {

struct LineOptions {
    std::optional<std::string> port;
    SerialPortOptions line;
    std::vector<DomeAddress> addresses = {1};
    // --line ADDRESSES=PORT, as given, once per line.
    std::vector<std::string> lines;
    // Whether --address was given, once the command line is parsed.
    const CommandOption* address = nullptr;
};

// What the options say in a command's help.
struct LineHelp {
    std::string address;  // "The domes offered: 1,2,5 or 1-4 (default 1)"
    std::string line;     // what several lines make of the domes
};

// --port (with --rs485), --address LIST and the repeatable --line.
void add_line_options(CommandSetup& app, LineOptions& options, const LineHelp& help);

// Each line's domes and port: one for each --line, in the order given, or
// the one of --port and --address. Throws UsageError for a --line that is
// not ADDRESSES=PORT (a range backwards, an address past 255, no port), a
// port that --port would refuse, a dome on two lines, or --line together
// with --port or --address.
std::vector<web::LineGiven> lines_given(const LineOptions& options);

class BenchSetup {
  public:
    // Loads the driver and reads what it announces, opens every line (the
    // first that cannot be opened throws IoError, and a --port that looks
    // like a TCP port is told that --listen sets the address served), and
    // from then on takes Ctrl-C as the end.
    BenchSetup(const GlobalOptions& globals, const LineOptions& options,
               std::vector<web::LineGiven> lines);
    BenchSetup(const BenchSetup&) = delete;
    BenchSetup& operator=(const BenchSetup&) = delete;

    const DriverLibrary& driver() const { return driver_; }
    const CapabilitiesDocument& capabilities() const { return capabilities_; }
    web::EventHub& hub() { return hub_; }
    web::BenchLines& lines() { return *lines_; }

    // From now on the driver's trace lines go to the hub, not to standard
    // output.
    void capture_trace();
    // Returns at Ctrl-C (or the like: a hang-up, a termination).
    static void wait_for_interrupt();

    // The end, once nothing is served any more: every dome that moved on
    // any line is stopped. Returns the exit status: 0, or 1 with each dome
    // whose stop could not be sent named on standard error. Without it (an
    // exception on the way), the stops are sent all the same.
    int finish();

  private:
    // Members go in the reverse order: the guard's stops first, then the
    // benches, then the trace they read from.
    DriverLibrary driver_;
    CapabilitiesDocument capabilities_;
    LineSettings settings_;
    web::EventHub hub_;
    std::unique_ptr<DriverTrace> trace_;
    std::unique_ptr<web::BenchLines> lines_;
    motion::EndingGuard guard_;
};

}  // namespace domectl
