// SPDX-License-Identifier: Apache-2.0
// domectl run: executes a script of host requests through the driver and
// prints the frames, or sends them down a serial line, to one dome or many.

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "caps/capabilities_document.hpp"
#include "cli/address_options.hpp"
#include "cli/port_option.hpp"
#include "cli/subcommands.hpp"
#include "cli/trace_option.hpp"
#include "errors.hpp"
#include "host/announced_line_settings.hpp"
#include "host/dome_sessions.hpp"
#include "host/driver_library.hpp"
#include "host/frame_sink.hpp"
#include "host/script.hpp"
#include "motion/ending_guard.hpp"
#include "motion/line_writer.hpp"
#include "platform/console.hpp"
#include "platform/driver_trace.hpp"
#include "platform/replayable_input.hpp"
#include "platform/serial_port.hpp"
#include "platform/standard_streams.hpp"

namespace domectl {

namespace {

struct RunOptions {
    std::optional<DomeAddress> address;
    std::optional<std::string> params;
    std::optional<std::string> port;
    SerialPortOptions line;
    bool echo = false;
    bool leave_moving = false;
    TraceMode trace = TraceMode::show;
    std::string script = "-";
};

// Each request of the input, parsed, to each(request); a script is read in
// pieces and never held whole, and one request is filled line after line.
template <typename Each>
void read_script(ReplayableInput& input, Each&& each) {
    LineSplitter lines;
    Request request;
    ScriptError error;
    auto parse = [&](std::string_view line, int number, bool cut) {
        if (parse_line_into(line, number, cut, request, error) == LineKind::request) {
            each(std::as_const(request));
        }
    };
    char buffer[1 << 16];
    // An interrupted run reads no further: its stops are due at once.
    while (const std::size_t count = interrupted() ? 0 : input.read(buffer)) {
        lines.feed(std::string_view(buffer, count), parse);
    }
    lines.finish(parse);
}

// The first reading: every line is checked, each mistake reported, up to
// the few that show a file is no script at all.
bool script_is_usable(ReplayableInput& input) {
    if (input.is_terminal()) {
        std::cerr << "domectl: reading requests until Ctrl-D; nothing is sent before\n";
    }
    ScriptCheck check;
    // After a stop a file is read on to say how much of it went unchecked;
    // a device or a pipe may never end.
    const bool count_the_rest = input.is_regular_file();
    char buffer[1 << 16];
    while (const std::size_t count = interrupted() ? 0 : input.read(buffer)) {
        if (!check.feed(std::string_view(buffer, count)) && !count_the_rest) {
            break;
        }
    }
    check.finish();
    for (const ScriptError& error : check.errors()) {
        std::cerr << to_string(error) << '\n';
    }
    if (check.stopped_at() != 0) {
        std::cerr << "domectl: stopped checking at line " << check.stopped_at() << "; ";
        if (count_the_rest) {
            const int rest = check.lines_after_stop();
            std::cerr << rest << " more line" << (rest == 1 ? "" : "s") << " not checked\n";
        } else {
            std::cerr << "the rest was not read\n";
        }
    }
    return check.errors().empty();
}

// The panel element ids the driver announces, for telling a mistyped id;
// none when its document cannot be read (then no id is questioned).
std::optional<std::vector<std::string>> panel_ids(const DriverLibrary& driver) {
    const char* text = driver.getCapabilities(nullptr);
    if (text == nullptr) {
        return std::nullopt;
    }
    try {
        std::vector<std::string> ids;
        for (const PanelButton& button : read_capabilities(text).elements) {
            ids.push_back(button.id);
        }
        return ids;
    } catch (const CapabilitiesError&) {
        return std::nullopt;
    }
}

// "OPEN_CLOSE_MENU, OK, ..."
std::string joined(const std::vector<std::string>& ids) {
    std::string text;
    for (const std::string& id : ids) {
        text += (text.empty() ? "" : ", ") + id;
    }
    return text;
}

// What run says on standard error about a request it plays.
void report(const Request& request, const std::string& what) {
    // Standard output first, so that on a terminal the two stay in order.
    std::cout.flush();
    std::cerr << "line " << request.line << ": " << shown(request.text) << ": " << what << '\n';
}

// With --echo, each frame printed as it goes to the line.
class EchoSink final : public FrameSink {
  public:
    EchoSink(FrameSink& line, FrameSink& printing) : line_(line), printing_(printing) {}
    void frame(std::span<const std::uint8_t> bytes, Origin origin) override {
        line_.frame(bytes, origin);
        printing_.frame(bytes, origin);
    }

  private:
    FrameSink& line_;
    FrameSink& printing_;
};

// A stop that could not be written and is tried again says so at once; a
// failure for good ends the run.
void report_retry(const std::string& reason, const motion::Frame& /*frame*/, bool retrying) {
    if (retrying) {
        std::cerr << "domectl: " << reason << "; the stop is tried again\n";
    }
}

int run_script(const RunOptions& options, const GlobalOptions& globals) {
    // The whole script is checked before the driver sees any of it, so a
    // mistake on line 40 cannot leave a dome moving after line 39.
    ReplayableInput input(options.script);
    if (!script_is_usable(input)) {
        std::cerr << "domectl: nothing sent\n";
        return EXIT_UNUSABLE_INPUT;
    }
    input.rewind();

    const DriverLibrary driver(driver_library_path(globals));
    const std::optional<std::vector<std::string>> panel = panel_ids(driver);
    PrintingSink printing;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<motion::PortEnd> end;
    std::unique_ptr<motion::LineWriter> writer;
    std::unique_ptr<motion::WriterSink> line;
    std::unique_ptr<EchoSink> echo;
    FrameSink* sink = &printing;
    if (options.port) {
        const LineSettings settings = announced_line_settings(driver);
        port = open_serial_port(*options.port, settings, options.line);
        end = std::make_unique<motion::PortEnd>(*port);
        writer =
            std::make_unique<motion::LineWriter>(*end, motion::byte_time(settings), report_retry);
        line = std::make_unique<motion::WriterSink>(*writer);
        sink = line.get();
        if (options.echo) {
            echo = std::make_unique<EchoSink>(*line, printing);
            sink = echo.get();
        }
    }
    DriverTrace trace(options.trace);
    TracedSink traced(*sink, trace);
    // A line at a time while someone watches (a terminal, a dome on the
    // port); a listing for a file or a pipe goes out in large writes.
    buffer_standard_output(port || output_is_terminal());

    // From here on nothing ends the run before what it set moving is
    // stopped: a signal only sets a flag, a failure unwinds through the
    // guard.
    watch_for_interrupts();
    watch_for_broken_pipes();
    DomeSessions domes(driver, traced, options.address.value_or(1),
                       options.address ? address_parameters(*options.address) : options.params);
    // Every early end, and with a port the end of the script too, stops
    // what moves; a printed listing ends as the script does.
    motion::EndingGuard guard([&] {
        // An interrupted run's stops are due at once, not after its backlog.
        if (writer && interrupted()) {
            writer->discard_waiting();
        }
        domes.stop_all();
        trace.drain();
        if (writer) {
            writer->drain();
            writer->rethrow_failure();
        }
    });
    DomeAddress dome = domes.first_address();
    auto play = [&](const Request& played) {
        const Request* request = &played;
        if (interrupted()) {
            return;
        }
        switch (request->kind) {
        case RequestKind::address:
            dome = static_cast<DomeAddress>(request->numbers[0]);
            return;
        case RequestKind::wait:
            // Timing matters only to a real dome; a listing needs none. The
            // pause starts once the line has carried what came before.
            if (writer) {
                writer->drain();
                writer->rethrow_failure();
                pause_unless_interrupted(std::chrono::milliseconds(request->numbers[0]));
            }
            return;
        case RequestKind::press:
        case RequestKind::release:
            // Sent all the same: the driver decides, as it would for a host.
            if (panel &&
                std::find(panel->begin(), panel->end(), request->element) == panel->end()) {
                report(*request, "not a panel element of this driver (" + joined(*panel) + ")");
            }
            break;
        default:
            break;
        }
        const std::int32_t refusal = domes.apply(dome, *request);
        trace.drain();
        if (refusal != 0) {
            report(*request,
                   "refused, " + refusal_meaning(refusal) + " (" + std::to_string(refusal) + ")");
        }
        // A script waits for the line, as no request of serve may: its
        // frames go out in its order, each request's once the one before
        // is on the line.
        if (writer) {
            writer->drain();
            writer->rethrow_failure();
        }
        check_standard_output();
    };

    read_script(input, play);
    if (interrupted()) {
        guard.finish();
        flush_standard_output();
        return interruption_status();
    }
    if (port && options.leave_moving) {
        guard.release();
        std::string moving;
        for (const DomeAddress address : domes.moving_domes()) {
            moving += (moving.empty() ? "" : ", ") + std::to_string(address);
        }
        if (!moving.empty()) {
            std::cerr << "domectl: --leave-moving: left moving: dome " << moving << '\n';
        }
    } else if (port) {
        guard.finish();
    } else {
        guard.release();
    }
    flush_standard_output();
    return EXIT_OK;
}

}  // namespace

Subcommand add_run_subcommand(CommandSetup& parent, const GlobalOptions& globals) {
    auto options = std::make_shared<RunOptions>();
    CommandSetup* app = parent.add_subcommand(
        "run", "Run a script of host requests and print the frames, or send them to a port");
    auto* address = add_address_option(
        *app, options->address,
        "The first dome's address, 0 to 255 (default 1); builds the driver's parameter text");
    auto* params =
        app->add_option("--params", options->params,
                        "The first dome's parameter text, handed to the driver as it is");
    address->excludes(params);
    auto* port =
        add_port_option(*app, options->port, options->line, "The line to send the frames to");
    app->add_flag("--echo", options->echo, "With --port, print the frames as well")->needs(port);
    app->add_flag("--leave-moving", options->leave_moving,
                  "With --port, leave what the script set moving as it is at its end (an early "
                  "end stops it all the same)")
        ->needs(port);
    add_trace_option(*app, options->trace);
    app->add_option("SCRIPT", options->script, "The script; '-' or none for standard input");
    app->footer(
        "Requests, one per line:\n"
        "  move PAN TILT ZOOM   focus N   iris N   iris-sequence on|off\n"
        "  preset-a N   preset-b N   preset-c N   exec COMMAND VALUE\n"
        "  press ID   release ID   wait MS   address N\n"
        "Blank lines and lines starting with # are ignored. wait pauses only with --port.\n"
        "address N sends the following requests to dome N, each dome with a driver instance\n"
        "of its own. With --port, run stops what the script left moving when it ends, early\n"
        "or not (--leave-moving keeps it moving at the end of the script).");
    return {app, [options, &globals] { return run_script(*options, globals); }};
}

}  // namespace domectl
