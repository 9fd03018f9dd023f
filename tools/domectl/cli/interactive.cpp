// SPDX-License-Identifier: Apache-2.0
// domectl interactive: the keyboard as a joystick host. Keys become the
// host's requests; the driver decides the frames, which go to a port or
// are printed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "cli/address_options.hpp"
#include "cli/port_option.hpp"
#include "cli/status_line.hpp"
#include "cli/subcommands.hpp"
#include "cli/trace_option.hpp"
#include "errors.hpp"
#include "host/announced_line_settings.hpp"
#include "host/dome_sessions.hpp"
#include "host/driver_library.hpp"
#include "host/driver_session.hpp"
#include "host/frame_sink.hpp"
#include "host/keyboard_control.hpp"
#include "line/frame_describer.hpp"
#include "motion/ending_guard.hpp"
#include "motion/held_demands.hpp"
#include "motion/line_writer.hpp"
#include "platform/console.hpp"
#include "platform/driver_trace.hpp"
#include "platform/serial_port.hpp"

namespace domectl {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds IDLE_WAIT(250);
constexpr std::size_t FRAMES_SHOWN = 3;

struct InteractiveOptions {
    // Empty: dome 1, with the driver's default parameters.
    std::vector<DomeAddress> addresses;
    std::optional<std::string> port;
    SerialPortOptions line;
    TraceMode trace = TraceMode::show;
};

// Keeps the last frames for the status line; hands each to the line, or
// prints it as run does.
class ScreenSink final : public FrameSink {
  public:
    ScreenSink(StatusLine& screen, FrameSink* line) : screen_(screen), line_(line) {}

    void frame(std::span<const std::uint8_t> bytes, Origin origin) override {
        if (line_ != nullptr) {
            line_->frame(bytes, origin);
        } else {
            screen_.line(frame_line(bytes));
        }
        recent_.push_back(hex_bytes(bytes));
        while (recent_.size() > FRAMES_SHOWN) {
            recent_.pop_front();
        }
    }

    std::string recent() const {
        std::string text;
        for (const std::string& frame : recent_) {
            text += (text.empty() ? "" : ", ") + frame;
        }
        return text.empty() ? "no frames yet" : text;
    }

  private:
    StatusLine& screen_;
    FrameSink* line_;
    std::deque<std::string> recent_;
};

// The keyboard loop: keys become requests for the driver, a held demand
// is sent again as a host repeats it, and the status line shows where
// things stand. With several domes the keys steer one at a time, each with
// a keyboard state of its own; Tab and Shift-Tab hand them to the next.
class KeyboardLoop {
  public:
    // writer null: no line, the frames are printed.
    KeyboardLoop(StatusLine& screen, const ScreenSink& sink, DomeSessions& sessions,
                 DriverTrace& trace, const std::vector<DomeAddress>& addresses,
                 motion::LineWriter* writer, motion::Duration byte_time)
        : screen_(screen),
          sink_(sink),
          sessions_(sessions),
          trace_(trace),
          writer_(writer),
          holds_(byte_time, std::nullopt) {
        for (const DomeAddress address : addresses) {
            domes_.push_back({address, {}});
        }
    }

    // Until q or Ctrl-C, an interrupt, or the terminal hanging up; leaves
    // nothing moving on any dome.
    void run(ByteSource& keyboard) {
        std::uint8_t buffer[64];
        bool quit = false;
        while (!quit && !interrupted()) {
            draw_status();
            const std::optional<std::size_t> count = keyboard.read_some(buffer, wait_for_keys());
            if (!count) {
                break;  // the terminal hung up
            }
            quit = !take_keys(std::span(buffer, *count));
            if (!quit) {
                repeat_when_due();
            }
            if (writer_ != nullptr) {
                writer_->rethrow_failure();
            }
        }
        // Nothing keeps moving once the keys are gone.
        for (std::size_t i = 0; i < domes_.size(); ++i) {
            stop(i);
        }
        draw_status();
    }

  private:
    struct Dome {
        DomeAddress address;
        KeyboardControl control;
    };

    KeyboardControl& control() { return domes_[current_].control; }
    const KeyboardControl& control() const { return domes_[current_].control; }

    // No longer than until the held demand is due again.
    std::chrono::milliseconds wait_for_keys() const {
        const std::optional<Clock::time_point> due = holds_.next_due();
        if (!due) {
            return IDLE_WAIT;
        }
        return std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()),
                          std::chrono::milliseconds(0), IDLE_WAIT);
    }

    // False once a key asked to quit; the keys after it are not handled.
    bool take_keys(std::span<const std::uint8_t> bytes) {
        for (const Key& key : reader_.feed(bytes)) {
            const KeyOutcome outcome = control().handle(key);
            // The key's own word, else its last request; a refusal below
            // replaces either.
            if (!outcome.note.empty()) {
                note_ = outcome.note;
            } else if (!outcome.requests.empty()) {
                note_ = outcome.requests.back().text;
            }
            // A full line takes no more than stops; the demand follows when
            // the next key or repeat finds room.
            if (!outcome.stop && !outcome.requests.empty() && writer_ != nullptr &&
                writer_->busy()) {
                note_ = "line busy";
                continue;
            }
            for (const Request& request : outcome.requests) {
                apply(request);
            }
            if (outcome.stop) {
                sessions_.stop(domes_[current_].address);
            }
            hold_current();
            if (outcome.switch_dome != 0) {
                switch_dome(outcome.switch_dome);
            }
            if (outcome.help) {
                std::istringstream lines(key_help());
                for (std::string line; std::getline(lines, line);) {
                    screen_.line(line);
                }
            }
            if (outcome.quit) {
                return false;
            }
        }
        return true;
    }

    // What the dome left holds is let go first: no dome moves unwatched.
    void switch_dome(int step) {
        if (domes_.size() < 2) {
            note_ = "one dome only; --address 1,2 names more";
            return;
        }
        stop(current_);
        const auto count = static_cast<int>(domes_.size());
        current_ = static_cast<std::size_t>((static_cast<int>(current_) + step + count) % count);
        note_ = "dome " + std::to_string(domes_[current_].address) + " in control";
    }

    // The keys' demand, held while it is not at rest; a new one is sent by
    // its key, an unchanged one only repeated.
    void hold_current() {
        const Demand demand = control().demand();
        holds_.hold(domes_[current_].address, {demand.pan, demand.tilt, demand.zoom}, Clock::now());
    }

    // The keys' own requests first, then whatever still moves on the dome.
    void stop(std::size_t dome) {
        if (domes_[dome].control.moving()) {
            for (const Request& request : domes_[dome].control.stop_everything()) {
                apply_to(domes_[dome].address, request);
            }
        }
        holds_.let_go(domes_[dome].address);
        screen_.erase();
        sessions_.stop(domes_[dome].address);
    }

    void repeat_when_due() {
        for (const motion::DueRepeat& due : holds_.due(Clock::now()).repeats) {
            apply_to(
                due.address,
                make_request(RequestKind::move, due.demand.pan, due.demand.tilt, due.demand.zoom),
                Origin::repeat);
        }
    }

    void apply(const Request& request) { apply_to(domes_[current_].address, request); }

    void apply_to(DomeAddress address, const Request& request, Origin origin = Origin::request) {
        screen_.erase();
        const std::int32_t result = sessions_.apply(address, request, origin);
        // The driver's own trace lines go out before the status comes back.
        trace_.drain();
        std::fflush(stdout);
        if (result != 0) {
            note_ = shown(request.text) + ": refused, " + refusal_meaning(result) + " (" +
                    std::to_string(result) + ")";
        }
    }

    void draw_status() {
        // With several domes it names the one in control.
        const std::string dome =
            domes_.size() > 1 ? "dome " + std::to_string(domes_[current_].address) + " | " : "";
        const bool busy = writer_ != nullptr && writer_->busy();
        screen_.show(dome + control().status() + " | " + sink_.recent() + " | " +
                     (busy ? "line busy" : note_));
    }

    StatusLine& screen_;
    const ScreenSink& sink_;
    DomeSessions& sessions_;
    DriverTrace& trace_;
    std::vector<Dome> domes_;
    std::size_t current_ = 0;
    motion::LineWriter* writer_;
    motion::HeldDemands holds_;
    KeyReader reader_;
    std::string note_ = "? shows the keys, q quits";
};

std::string addresses_text(const std::vector<DomeAddress>& addresses) {
    std::string text;
    for (const DomeAddress address : addresses) {
        text += (text.empty() ? "" : ", ") + std::to_string(address);
    }
    return text;
}

int run_interactive(const InteractiveOptions& options, const GlobalOptions& globals) {
    const DriverLibrary driver(driver_library_path(globals));
    const LineSettings settings = announced_line_settings(driver);
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<motion::PortEnd> end;
    std::unique_ptr<motion::LineWriter> writer;
    std::unique_ptr<motion::WriterSink> line;
    if (options.port) {
        port = open_serial_port(*options.port, settings, options.line);
        end = std::make_unique<motion::PortEnd>(*port);
        // A stop tried again says so when the line fails for good.
        writer = std::make_unique<motion::LineWriter>(*end, motion::byte_time(settings));
        line = std::make_unique<motion::WriterSink>(*writer);
    }
    watch_for_interrupts();
    // From here on every way out, an exception included, puts the terminal
    // back when the keyboard goes out of scope.
    const std::unique_ptr<ByteSource> keyboard = open_keyboard();

    DriverTrace trace(options.trace);
    StatusLine screen(std::cout, true);
    ScreenSink sink(screen, line.get());
    TracedSink traced(sink, trace);
    const std::vector<DomeAddress> addresses =
        options.addresses.empty() ? std::vector<DomeAddress>{1} : options.addresses;
    // Without --address the first dome takes the driver's defaults.
    DomeSessions sessions(driver, traced, addresses.front(),
                          options.addresses.empty()
                              ? std::nullopt
                              : std::optional(address_parameters(addresses.front())));
    // Whatever ends it, the domes are stopped as well as the line allows,
    // and the status line is finished.
    motion::EndingGuard guard([&] {
        // The driver's trace lines of the stops go below the status line.
        if (!sessions.moving_domes().empty()) {
            screen.erase();
        }
        std::exception_ptr failure;
        try {
            sessions.stop_all();
            if (writer) {
                writer->drain();
                writer->rethrow_failure();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        screen.finish();
        if (failure) {
            std::rethrow_exception(failure);
        }
    });
    screen.line("domectl interactive, " +
                (addresses.size() == 1
                     ? "address " + addresses_text(addresses)
                     : "addresses " + addresses_text(addresses) + " (Tab switches)") +
                (port ? ", frames to " + shown(*options.port) : std::string(", frames printed")));
    KeyboardLoop(screen, sink, sessions, trace, addresses, writer.get(),
                 port ? motion::byte_time(settings) : motion::Duration::zero())
        .run(*keyboard);
    guard.finish();
    return EXIT_OK;
}

}  // namespace

Subcommand add_interactive_subcommand(CLI::App& parent, const GlobalOptions& globals) {
    auto options = std::make_shared<InteractiveOptions>();
    CLI::App* app = parent.add_subcommand(
        "interactive", "Steer a dome from the keyboard, as a joystick host does");
    add_address_list_option(*app, options->addresses,
                            "The domes, 0 to 255 each: 5, or a list such as 1,2,5 or 1-4; Tab and "
                            "Shift-Tab switch between them (default: 1)");
    add_port_option(*app, options->port, options->line,
                    "The line to send the frames to; without it they are printed");
    add_trace_option(*app, options->trace);
    app->footer("Keys:\n" + key_help());
    return {app, [options, &globals] { return run_interactive(*options, globals); }};
}

}  // namespace domectl
