// SPDX-License-Identifier: Apache-2.0
// domectl interactive: the keyboard, and a joystick beside it, as a
// joystick host. Keys, axes and buttons become the host's requests; the
// driver decides the frames, which go to a port or are printed.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>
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
#include "host/printing_sink.hpp"
#include "host/joystick_mapping.hpp"
#include "host/keyboard_control.hpp"
#include "frames/frame_describer.hpp"
#include "motion/ending_guard.hpp"
#include "motion/held_demands.hpp"
#include "motion/line_writer.hpp"
#include "motion/reopening_end.hpp"
#include "platform/console.hpp"
#include "platform/driver_trace.hpp"
#include "platform/joystick.hpp"
#include "platform/serial_port.hpp"

namespace domectl {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds IDLE_WAIT(250);
constexpr std::size_t FRAMES_SHOWN = 3;
// A joystick is looked at this often while the keyboard is waited for.
constexpr std::chrono::milliseconds JOYSTICK_POLL(20);

struct InteractiveOptions {
    // Empty: dome 1, with the driver's default parameters.
    std::vector<DomeAddress> addresses;
    std::optional<std::string> port;
    SerialPortOptions line;
    // Captured: the driver's last trace lines in the status line, off the
    // scrolling screen, where ten a second would push everything else away.
    TraceMode trace = TraceMode::capture;
    std::optional<std::string> joystick;
    // A file, or "gamepad" or "stick" for the built-in ones.
    std::optional<std::string> mapping;
};

// The joystick and how it steers; the keyboard loop takes it from here.
struct JoystickInput {
    std::unique_ptr<Joystick> device;
    JoystickMapping mapping;
};

// Keeps the last frames for the status line; hands each to the line, or
// prints it as run does.
class ScreenSink final : public FrameSink {
  public:
    ScreenSink(StatusLine& screen, FrameSink* line) : screen_(screen), line_(line) {}

    void frame(std::span<const std::uint8_t> bytes, Priority priority) override {
        if (line_ != nullptr) {
            line_->frame(bytes, priority);
        } else {
            screen_.line(frame_line(bytes));
        }
        recent_.push_back(hex_bytes(bytes));
        while (recent_.size() > FRAMES_SHOWN) {
            recent_.pop_front();
        }
    }

    // The last frames, at most count of them.
    std::string recent(std::size_t count = FRAMES_SHOWN) const {
        std::string text;
        for (std::size_t i = recent_.size() > count ? recent_.size() - count : 0;
             i < recent_.size(); ++i) {
            text += (text.empty() ? "" : ", ") + recent_[i];
        }
        return text.empty() ? "no frames yet" : text;
    }

  private:
    StatusLine& screen_;
    FrameSink* line_;
    std::deque<std::string> recent_;
};

// The line's news, from the writer's thread, for the keyboard loop to take
// between keys: a lost line is opened again on a thread of its own, and once
// it is back the writer has sent the stops owed first.
class LineWatch final : public motion::LineListener {
  public:
    void line_news(const motion::LineNews& news) override {
        const std::lock_guard lock(mutex_);
        news_.push_back(news);
    }
    std::vector<motion::LineNews> take() {
        const std::lock_guard lock(mutex_);
        return std::exchange(news_, {});
    }

  private:
    std::mutex mutex_;
    std::vector<motion::LineNews> news_;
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
                 motion::LineWriter* writer, LineWatch* watch, motion::Duration byte_time,
                 JoystickInput* joystick)
        : screen_(screen),
          sink_(sink),
          sessions_(sessions),
          trace_(trace),
          writer_(writer),
          watch_(watch),
          holds_(byte_time, std::nullopt),
          joystick_(joystick) {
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
            quit = !take_keys(std::span(buffer, *count)) || !take_joystick();
            if (!quit) {
                repeat_when_due();
            }
            if (writer_ != nullptr) {
                try {
                    writer_->rethrow_failure();
                } catch (const LineLost&) {
                    // Being opened again; follow_line() sees to it.
                }
                follow_line();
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

    // No longer than until the held demand is due again, or the joystick
    // is to be looked at.
    std::chrono::milliseconds wait_for_keys() const {
        const std::chrono::milliseconds longest =
            joystick_ != nullptr && joystick_->device ? JOYSTICK_POLL : IDLE_WAIT;
        const std::optional<Clock::time_point> due = holds_.next_due();
        if (!due) {
            return longest;
        }
        return std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()),
                          std::chrono::milliseconds(0), longest);
    }

    // False once a key asked to quit; the keys after it are not handled.
    bool take_keys(std::span<const std::uint8_t> bytes) {
        for (const Key& key : reader_.feed(bytes)) {
            if (!take(control().handle(key))) {
                return false;
            }
        }
        return true;
    }

    // What a key or a joystick button did; false when it asked to quit.
    bool take(const KeyOutcome& outcome) {
        // The key's own word, else its last request; a refusal below
        // replaces either.
        if (!outcome.note.empty()) {
            note_ = outcome.note;
        } else if (!outcome.requests.empty()) {
            note_ = outcome.requests.back().text;
        }
        // A full line takes no more than stops (a demand back at rest is
        // one); a changed demand follows when the next key or repeat finds
        // room.
        const bool to_rest = !outcome.requests.empty() &&
                             outcome.requests.back().kind == RequestKind::move &&
                             control().demand() == Demand{};
        if (!outcome.stop && !to_rest && !outcome.requests.empty() && writer_ != nullptr &&
            writer_->busy()) {
            note_ = "line busy";
            return true;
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
        return !outcome.quit;
    }

    // The joystick's events since the last look: buttons call their
    // functions, the axes set the demand when it changed. A joystick that is
    // gone stops the dome it steered; the keys go on. False when a button
    // asked to quit.
    bool take_joystick() {
        if (joystick_ == nullptr || !joystick_->device) {
            return true;
        }
        std::vector<JoystickEvent> events;
        try {
            events = joystick_->device->take_events();
        } catch (const IoError& error) {
            joystick_->device.reset();
            stick_ = {};
            stop(current_);
            note_ = std::string(error.what()) + "; dome " +
                    std::to_string(domes_[current_].address) + " stopped";
            screen_.line(note_);
            return true;
        }
        bool moved = false;
        for (const JoystickEvent& event : events) {
            for (const JoystickState::Press& press :
                 joystick_state_.take(event, joystick_->mapping)) {
                const ButtonBinding& binding = *press.binding;
                if (!take(press.down
                              ? control().perform(binding.function, binding.value, binding.target)
                              : control().release(binding.function, binding.target))) {
                    return false;
                }
            }
            moved = moved || event.axis;
        }
        if (moved) {
            const Demand now = joystick_state_.demand(joystick_->mapping, control().stick_top());
            if (now != stick_) {
                stick_ = now;
                take(control().stick(now));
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
        // A stick still held steers the next dome at once.
        if (stick_ != Demand{}) {
            take(control().stick(stick_));
        }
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
                Priority::repeat);
        }
    }

    void apply(const Request& request) { apply_to(domes_[current_].address, request); }

    void apply_to(DomeAddress address, const Request& request, Priority priority = Priority::change) {
        screen_.erase();
        const std::int32_t result = sessions_.apply(address, request, priority);
        // The driver's own trace lines go out before the status comes back,
        // or, captured, are kept for it.
        trace_.drain();
        keep_trace(trace_.take());
        std::fflush(stdout);
        if (result != 0) {
            note_ = shown(request.text) + ": refused, " + refusal_meaning(result) + " (" +
                    std::to_string(result) + ")";
        }
    }

    // Says what became of the line, each reason once; once it is back
    // (the writer has queued the stops owed ahead of all) lets go of the
    // keys, so nothing moves again unasked.
    void follow_line() {
        for (const motion::LineNews& news : watch_->take()) {
            switch (news.kind) {
            case motion::LineNews::Kind::lost:
                note_ = "line lost; opening it again";
                screen_.line("domectl: " + news.reason + "; opening it again");
                break;
            case motion::LineNews::Kind::opening_failed:
                screen_.line("domectl: " + news.reason);
                break;
            case motion::LineNews::Kind::back: {
                std::string stopped;
                for (const auto& [address, axes] : news.stopped) {
                    stopped += (stopped.empty() ? "" : ", ") + std::to_string(address) + " (" +
                               motion::axes_text(axes) + ")";
                }
                for (Dome& dome : domes_) {
                    dome.control.stop_everything();
                    holds_.let_go(dome.address);
                }
                note_ = stopped.empty() ? "line back; nothing was moving"
                                        : "line back; stops first for dome " + stopped;
                break;
            }
            }
        }
    }

    // The lines the driver wrote for the last request that wrote any.
    void keep_trace(const std::string& text) {
        std::string lines;
        std::istringstream input(text);
        for (std::string line; std::getline(input, line);) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (!line.empty()) {
                lines += (lines.empty() ? "" : ", ") + shown(line, 40);
            }
        }
        if (!lines.empty()) {
            trace_lines_ = "driver: " + lines;
        }
    }

    void draw_status() {
        // With several domes it names the one in control.
        const std::string dome =
            domes_.size() > 1 ? "dome " + std::to_string(domes_[current_].address) + " | " : "";
        const bool busy = writer_ != nullptr && writer_->busy();
        std::string fields = dome + control().status();
        if (joystick_ != nullptr) {
            fields += " | joystick " + joystick_->mapping.name + (joystick_->device ? "" : " gone");
        }
        // The last frame and the note (at first the hint to the keys) stay
        // whole; on a narrow terminal the older frames go first, then the
        // driver's trace, then the dome's fields are cut.
        const bool down = writer_ != nullptr && writer_->state() != motion::LineState::up;
        std::string note = down ? "line down, opening it again" : busy ? "line busy" : note_;
        const std::size_t width = screen_.width();
        std::size_t frames = FRAMES_SHOWN;
        const std::size_t trace = trace_lines_.empty() ? 0 : trace_lines_.size() + 3;
        while (frames > 1 && width != 0 &&
               fields.size() + sink_.recent(frames).size() + note.size() + trace + 6 > width) {
            --frames;
        }
        if (trace != 0 &&
            (width == 0 ||
             fields.size() + sink_.recent(frames).size() + note.size() + trace + 6 <= width)) {
            note += " | " + trace_lines_;
        }
        screen_.show(fields, sink_.recent(frames) + " | " + note);
    }

    StatusLine& screen_;
    const ScreenSink& sink_;
    DomeSessions& sessions_;
    DriverTrace& trace_;
    std::vector<Dome> domes_;
    std::size_t current_ = 0;
    motion::LineWriter* writer_;
    LineWatch* watch_;
    motion::HeldDemands holds_;
    KeyReader reader_;
    JoystickInput* joystick_;
    JoystickState joystick_state_;
    // What the stick asks for, as last handed to the dome in control.
    Demand stick_;
    std::string note_ = "? shows the keys, q quits";
    // Empty unless the trace is captured and the driver wrote some.
    std::string trace_lines_;
};

std::string addresses_text(const std::vector<DomeAddress>& addresses) {
    std::string text;
    for (const DomeAddress address : addresses) {
        text += (text.empty() ? "" : ", ") + std::to_string(address);
    }
    return text;
}

// The mapping named, read before anything is opened: a bad one sends nothing.
JoystickMapping joystick_mapping(const InteractiveOptions& options, const Joystick* joystick) {
    const std::string name = options.mapping.value_or("");
    if (name == "gamepad" || (name.empty() && joystick != nullptr && joystick->axis_count() >= 6)) {
        return standard_gamepad_mapping();
    }
    if (name == "stick" || name.empty()) {
        return three_axis_stick_mapping();
    }
    std::ifstream file(name, std::ios::binary);
    if (!file) {
        throw IoError("cannot open the mapping " + shown(name) + ": " + std::strerror(errno));
    }
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    try {
        return read_mapping(text, name);
    } catch (const MappingError& error) {
        throw UsageError("mapping " + shown(name) + " " + error.what());
    }
}

int run_interactive(const InteractiveOptions& options, const GlobalOptions& globals) {
    if (options.mapping && !options.joystick) {
        throw UsageError("--mapping goes with --joystick");
    }
    std::optional<JoystickInput> joystick;
    if (options.joystick) {
        // A file is checked before the device is opened, and both before the line.
        JoystickMapping mapping = joystick_mapping(options, nullptr);
        std::unique_ptr<Joystick> device = open_joystick(*options.joystick);
        if (!options.mapping) {
            mapping = joystick_mapping(options, device.get());
        }
        joystick = JoystickInput{std::move(device), std::move(mapping)};
    }
    const DriverLibrary driver(driver_library_path(globals));
    const LineSettings settings = announced_line_settings(driver);
    LineWatch watch;
    std::unique_ptr<motion::ReopeningEnd> end;
    std::unique_ptr<motion::LineWriter> writer;
    std::unique_ptr<motion::WriterSink> line;
    if (options.port) {
        // The opener holds its own copies: it may outlive this function.
        end = std::make_unique<motion::ReopeningEnd>(
            open_serial_port(*options.port, settings, options.line),
            [spec = *options.port, line = options.line, settings](const OpeningCancel& cancel) {
                return open_serial_port(spec, settings, line, &cancel);
            });
        writer = std::make_unique<motion::LineWriter>(*end, motion::byte_time(settings),
                                                      motion::LineWriter::Report(), &watch);
        line = std::make_unique<motion::WriterSink>(*writer);
    }
    watch_for_interrupts();
    watch_for_resizes();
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
                              : std::optional(address_parameters(addresses.front())),
                          writer ? &writer->log() : nullptr);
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
    screen.line(
        "domectl interactive, " +
        (addresses.size() == 1 ? "address " + addresses_text(addresses)
                               : "addresses " + addresses_text(addresses) + " (Tab switches)") +
        (end ? ", frames to " + shown(*options.port) : std::string(", frames printed")) +
        (joystick
             ? ", joystick " + shown(*options.joystick) + " (" +
                   (joystick->device->name().empty() ? ""
                                                     : shown(joystick->device->name()) + ", ") +
                   "mapping " + shown(joystick->mapping.name) + ")"
             : std::string()));
    KeyboardLoop(screen, sink, sessions, trace, addresses, writer.get(), end ? &watch : nullptr,
                 end ? motion::byte_time(settings) : motion::Duration::zero(),
                 joystick ? &*joystick : nullptr)
        .run(*keyboard);
    guard.finish();
    // A stop that could not be written is named: that dome may still move.
    if (const std::string owed = writer ? motion::unstopped_text(writer->log().unstopped()) : "";
        !owed.empty()) {
        std::cerr << owed;
        return EXIT_IO_FAILURE;
    }
    return EXIT_OK;
}

}  // namespace

Subcommand add_interactive_subcommand(CommandSetup& parent, const GlobalOptions& globals) {
    auto options = std::make_shared<InteractiveOptions>();
    CommandSetup* app = parent.add_subcommand(
        "interactive", "Steer a dome from the keyboard, as a joystick host does");
    add_address_list_option(*app, options->addresses,
                            "The domes, 0 to 255 each: 5, or a list such as 1,2,5 or 1-4; Tab and "
                            "Shift-Tab switch between them (default: 1)");
    add_port_option(*app, options->port, options->line,
                    "The line to send the frames to; without it they are printed");
    add_trace_option(*app, options->trace,
                     "The driver's own trace lines (Pan, Tilt): show them among the frames, hide "
                     "them, or mark them 'driver: ' (default: the last ones in the status line)");
    app->add_option("--joystick", options->joystick,
                    "A joystick or gamepad to steer with beside the keys (Linux: /dev/input/js0)");
    app->add_option("--mapping", options->mapping,
                    "How the joystick steers: a file as the page of serve exports it, or gamepad "
                    "or stick (default: gamepad for six axes or more, else stick)");
    app->footer("Keys:\n" + key_help());
    return {app, [options, &globals] { return run_interactive(*options, globals); }};
}

}  // namespace domectl
