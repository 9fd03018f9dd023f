// SPDX-License-Identifier: Apache-2.0
// domectl run: executes a script of host requests through the driver and
// prints the frames, or sends them down a serial line, to one dome or many.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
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
#include "host/printing_sink.hpp"
#include "host/script.hpp"
#include "motion/ending_guard.hpp"
#include "motion/line_writer.hpp"
#include "motion/reopening_end.hpp"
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
template <typename Each, typename Stop>
void read_script(ReplayableInput& input, Each&& each, Stop&& stop) {
    LineSplitter lines;
    Request request;
    ScriptError error;
    auto parse = [&](std::string_view line, int number, bool cut) {
        if (parse_line_into(line, number, cut, request, error) == LineKind::request) {
            each(std::as_const(request));
        }
    };
    char buffer[1 << 16];
    // An interrupted run, or one that lost its line, reads no further: its
    // stops are due at once.
    while (const std::size_t count = stop() ? 0 : input.read(buffer)) {
        lines.feed(std::string_view(buffer, count), parse);
    }
    if (!stop()) {
        lines.finish(parse);
    }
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

// With --echo, each frame listed once it is written: one whose write failed,
// or that never got to the line, is not listed as sent. The writer's thread
// keeps them; the script's thread lists them after it waited for the line,
// so the listing keeps its order.
class EchoEnd final : public motion::LineEnd {
  public:
    explicit EchoEnd(motion::LineEnd& line) : line_(line) {}
    void write(std::span<const std::uint8_t> frame) override {
        line_.write(frame);
        const std::lock_guard lock(mutex_);
        written_.emplace_back(frame.begin(), frame.end());
    }
    void check() override { line_.check(); }
    bool up() const override { return line_.up(); }
    bool reopening() const override { return line_.reopening(); }
    std::string opening_failure() const override { return line_.opening_failure(); }

    // Lists what was written since the last call.
    void list(FrameSink& printing) {
        std::vector<motion::Frame> written;
        {
            const std::lock_guard lock(mutex_);
            written = std::exchange(written_, {});
        }
        for (const motion::Frame& frame : written) {
            printing.frame(frame, motion::Priority::change);
        }
    }

  private:
    motion::LineEnd& line_;
    std::mutex mutex_;
    std::vector<motion::Frame> written_;
};

// How long a lost line is opened again for the stops owed, and how long
// the stops may take once the run is interrupted.
constexpr std::chrono::seconds REOPEN_FOR_STOPS(3);
constexpr std::chrono::milliseconds INTERRUPTED_STOPS(800);

// The line's news for run: a loss is said once and ends the script; the
// stops are tried while the line is opened again, for a bounded time.
class RunLine final : public motion::LineListener {
  public:
    void line_news(const motion::LineNews& news) override {
        const std::lock_guard lock(mutex_);
        switch (news.kind) {
        case motion::LineNews::Kind::lost:
            if (!lost_at_) {
                lost_at_ = motion::Clock::now();
                lost_ = true;
                std::cerr << "domectl: " << news.reason << "; the script ends, and the line is "
                          << "opened again for up to " << REOPEN_FOR_STOPS.count()
                          << " s to send the stops\n";
            }
            break;
        case motion::LineNews::Kind::opening_failed:
            std::cerr << "domectl: " << news.reason << '\n';
            break;
        case motion::LineNews::Kind::back:
            break;
        }
    }
    std::optional<motion::Clock::time_point> lost_at() const {
        const std::lock_guard lock(mutex_);
        return lost_at_;
    }
    // Asked before every request: no lock.
    bool lost() const { return lost_.load(std::memory_order_relaxed); }

  private:
    mutable std::mutex mutex_;
    std::optional<motion::Clock::time_point> lost_at_;
    std::atomic<bool> lost_{false};
};

// Waits for the stops to be written: as long as they take on a line that
// holds, up to REOPEN_FOR_STOPS from a loss, and up to INTERRUPTED_STOPS
// once interrupted (Ctrl-C ends the run within a second). True when
// everything waiting was written.
bool wait_for_stops(motion::LineWriter& writer, const RunLine& line) {
    std::optional<motion::Clock::time_point> cut;
    for (;;) {
        const motion::Clock::time_point now = motion::Clock::now();
        if (interrupted() && !cut) {
            cut = now + INTERRUPTED_STOPS;
        }
        motion::Clock::time_point deadline = now + std::chrono::milliseconds(50);
        const std::optional<motion::Clock::time_point> lost_at = line.lost_at();
        if (lost_at) {
            deadline = std::min(deadline, *lost_at + REOPEN_FOR_STOPS);
        }
        if (cut) {
            deadline = std::min(deadline, *cut);
        }
        if (writer.drain_until(deadline)) {
            return true;
        }
        const motion::Clock::time_point after = motion::Clock::now();
        if (writer.state() == motion::LineState::down || (cut && after >= *cut) ||
            (lost_at && after >= *lost_at + REOPEN_FOR_STOPS)) {
            return false;
        }
    }
}

// A script's wait, cut short by an interrupt or a lost line.
void pause_for(std::chrono::milliseconds duration, const RunLine& line) {
    const motion::Clock::time_point end = motion::Clock::now() + duration;
    while (!line.lost()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - motion::Clock::now());
        if (left <= std::chrono::milliseconds(0) ||
            !pause_unless_interrupted(std::min(left, std::chrono::milliseconds(50)))) {
            return;
        }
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
    RunLine news;
    std::unique_ptr<motion::ReopeningEnd> end;
    std::unique_ptr<EchoEnd> echo;
    std::unique_ptr<motion::LineWriter> writer;
    std::unique_ptr<motion::WriterSink> line;
    FrameSink* sink = &printing;
    if (options.port) {
        const LineSettings settings = announced_line_settings(driver);
        // A lost line is opened again, for the stops; the opener holds its
        // own copies, for it may outlive this function.
        end = std::make_unique<motion::ReopeningEnd>(
            open_serial_port(*options.port, settings, options.line),
            [spec = *options.port, line = options.line, settings](const OpeningCancel& cancel) {
                return open_serial_port(spec, settings, line, &cancel);
            },
            std::vector<motion::Duration>{std::chrono::milliseconds(250)});
        motion::LineEnd* to = end.get();
        if (options.echo) {
            echo = std::make_unique<EchoEnd>(*end);
            to = echo.get();
        }
        writer = std::make_unique<motion::LineWriter>(*to, motion::byte_time(settings),
                                                      motion::LineWriter::Report(), &news);
        line = std::make_unique<motion::WriterSink>(*writer);
        sink = line.get();
    }
    DriverTrace trace(options.trace);
    TracedSink traced(*sink, trace);
    // A line at a time while someone watches (a terminal, a dome on the
    // port); a listing for a file or a pipe goes out in large writes.
    buffer_standard_output(end || output_is_terminal());

    // From here on nothing ends the run before what it set moving is
    // stopped: a signal only sets a flag, a failure unwinds through the
    // guard.
    watch_for_interrupts();
    watch_for_broken_pipes();
    DomeSessions domes(driver, traced, options.address.value_or(1),
                       options.address ? address_parameters(*options.address) : options.params,
                       writer ? &writer->log() : nullptr);
    // Every early end, and with a port the end of the script too, stops
    // what moves; a printed listing ends as the script does. What could not
    // be stopped is named.
    bool owed = false;
    motion::EndingGuard guard([&] {
        // An interrupted run's stops are due at once, not after its backlog.
        if (writer && (interrupted() || news.lost())) {
            writer->discard_waiting();
        }
        domes.stop_all();
        trace.drain();
        if (writer) {
            // What is not written in time is given up and named, not
            // written after the run said it could not be.
            if (!wait_for_stops(*writer, news)) {
                writer->abandon();
            }
            end->close();
            if (echo) {
                echo->list(printing);
            }
            const std::string unstopped = motion::unstopped_text(writer->log().unstopped());
            owed = !unstopped.empty();
            std::cout.flush();
            flush_standard_output();
            std::cerr << unstopped;
            writer->rethrow_failure();
        }
    });
    DomeAddress dome = domes.first_address();
    auto play = [&](const Request& played) {
        const Request* request = &played;
        if (interrupted() || news.lost()) {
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
                if (echo) {
                    echo->list(printing);
                }
                writer->rethrow_failure();
                pause_for(std::chrono::milliseconds(request->numbers[0]), news);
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
        // A script waits for the line, as no request of serve may: its
        // frames go out in its order, each request's once the one before
        // is on the line; --echo lists them then.
        if (writer) {
            writer->drain();
        }
        if (echo) {
            echo->list(printing);
        }
        trace.drain();
        if (refusal != 0) {
            report(*request,
                   "refused, " + refusal_meaning(refusal) + " (" + std::to_string(refusal) + ")");
        }
        if (writer) {
            writer->rethrow_failure();
        }
        check_standard_output();
    };

    read_script(input, play, [&news] { return interrupted() || news.lost(); });
    if (interrupted() || news.lost()) {
        guard.finish();
        flush_standard_output();
        // A lost line fails the run; an interrupted one ends as interrupted,
        // unless a dome may still move.
        return owed || !interrupted() ? EXIT_IO_FAILURE : interruption_status();
    }
    if (end && options.leave_moving) {
        guard.release();
        std::string moving;
        for (const DomeAddress address : domes.moving_domes()) {
            moving += (moving.empty() ? "" : ", ") + std::to_string(address);
        }
        if (!moving.empty()) {
            std::cerr << "domectl: --leave-moving: left moving: dome " << moving << '\n';
        }
    } else if (end) {
        guard.finish();
    } else {
        guard.release();
    }
    flush_standard_output();
    return owed ? EXIT_IO_FAILURE : EXIT_OK;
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
