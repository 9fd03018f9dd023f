// SPDX-License-Identifier: Apache-2.0
#include "cli/bench_setup.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iostream>
#include <string_view>
#include <thread>
#include <utility>

#include "cli/address_options.hpp"
#include "cli/port_option.hpp"
#include "errors.hpp"
#include "host/announced_line_settings.hpp"
#include "motion/motion_log.hpp"
#include "platform/console.hpp"

namespace domectl {

namespace {

// Turns a command's line options into open lines with their benches, and ends them again. The
// options are first only collected, then lines_given checks them together and pairs domes with
// ports. The constructor takes those pairs, loads the driver, opens the lines and then watches for
// interrupts. The command serves, waits for the interrupt and calls finish, whose exit status
// tells whether a stop is still owed. Wrong options raise UsageError, a line that cannot be opened
// IoError.
bool looks_like_network_port(std::string_view port) {
    return !port.empty() && port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

}  // namespace

void add_line_options(CommandSetup& app, LineOptions& options, const LineHelp& help) {
    add_port_option(app, options.port, options.line,
                    "The line to send the frames to; without it they go into the dome model");
    // The list starts out as dome 1, so its content cannot tell whether --address was given; the
    // option is kept to answer that.
    options.address = add_address_list_option(app, options.addresses, help.address);
    app.add_option_function(
           "--line", [&options](const std::string& text) { options.lines.push_back(text); },
           help.line)
        ->repeatable()
        ->type_name("ADDRESSES=PORT");
}

std::vector<web::LineGiven> lines_given(const LineOptions& options) {
    // With no options at all this is dome 1 without a port, which means the dome model.
    if (options.lines.empty()) {
        return {{options.addresses, options.port}};
    }
    if (options.port || (options.address != nullptr && options.address->given())) {
        throw UsageError("--line names each line's domes and port: it takes the place of "
                         "--port and --address");
    }
    std::vector<web::LineGiven> lines;
    std::vector<DomeAddress> seen;
    for (const std::string& text : options.lines) {
        const std::size_t equals = text.find('=');
        const std::optional<std::vector<DomeAddress>> list =
            equals == std::string::npos ? std::nullopt
                                        : parse_address_list(text.substr(0, equals));
        // Without "=" the list is empty and the test ends there, before equals + 1 could wrap
        // around to 0. For "1-4=" equals is 3 and the size 4, so the missing port is refused.
        if (!list || equals + 1 == text.size()) {
            throw UsageError("--line " + shown(text) +
                             ": expected ADDRESSES=PORT, e.g. 1-16=/dev/ttyUSB0");
        }
        const std::string port = text.substr(equals + 1);
        // As --port checks its line.
        if (const std::optional<std::string> refusal = port_refusal(port)) {
            throw UsageError("--line " + shown(text) + ": " + *refusal);
        }
        // The addresses seen carry over from one --line to the next: "1-4=A" followed by "4=B" is
        // refused at dome 4.
        for (const DomeAddress address : *list) {
            if (std::find(seen.begin(), seen.end(), address) != seen.end()) {
                throw UsageError("--line: dome " + std::to_string(address) +
                                 " is on two lines");
            }
            seen.push_back(address);
        }
        lines.push_back({*list, port});
    }
    return lines;
}

BenchSetup::BenchSetup(const GlobalOptions& globals, const LineOptions& options,
                       std::vector<web::LineGiven> lines)
    : driver_(driver_library_path(globals)),
      capabilities_(announced_capabilities(driver_)),
      settings_(announced_line_settings(driver_)),
      guard_([this] {
          // The guard is built before the lines are, so if opening them throws there is nothing to
          // stop yet.
          if (lines_) {
              lines_->stop_all();
          }
      }) {
    try {
        lines_ = std::make_unique<web::BenchLines>(driver_, capabilities_, settings_,
                                                   options.line, std::move(lines), hub_);
    } catch (const IoError& error) {
        // 8080 is more likely the page's port, mistaken for the line's.
        if (options.port && looks_like_network_port(*options.port)) {
            throw IoError(std::string(error.what()) +
                          " (--port is the serial line; --listen sets the address to serve on)");
        }
        // A port name with a character other than a digit, such as /dev/ttyUSB0, keeps its
        // original error.
        throw;
    }
    watch_for_interrupts();
}

void BenchSetup::capture_trace() {
    auto trace = std::make_unique<DriverTrace>(TraceMode::capture);
    // The lines switch to the new trace before trace_ lets go of an older one, so they are not
    // left reading a destroyed trace. Moving the pointer does not move the trace itself.
    lines_->read_trace_from(trace.get());
    trace_ = std::move(trace);
}

void BenchSetup::wait_for_interrupt() {
    while (!interrupted()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

int BenchSetup::finish() {
    // The stops must be through before the lines are asked which domes remain unstopped.
    guard_.finish();
    // A stop that could not be written is named: that dome may still move.
    if (const std::string owed = motion::unstopped_text(lines_->unstopped()); !owed.empty()) {
        std::cerr << owed;
        return EXIT_IO_FAILURE;
    }
    return EXIT_OK;
}

}  // namespace domectl
