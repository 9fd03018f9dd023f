// domectl interactive: the keyboard as a joystick host. Keys become the
// host's requests; the driver decides the frames, which go to a port or
// are printed.

#include <chrono>
#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "cli/address_options.hpp"
#include "cli/status_line.hpp"
#include "cli/subcommands.hpp"
#include "errors.hpp"
#include "host/announced_line_settings.hpp"
#include "host/driver_library.hpp"
#include "host/driver_session.hpp"
#include "host/frame_sink.hpp"
#include "host/keyboard_control.hpp"
#include "line/frame_describer.hpp"
#include "platform/console.hpp"
#include "platform/serial_port.hpp"

namespace domectl {

namespace {

using Clock = std::chrono::steady_clock;

// A host sends a held demand again this often.
constexpr std::chrono::milliseconds REPEAT_INTERVAL(100);
constexpr std::chrono::milliseconds IDLE_WAIT(250);
constexpr std::size_t FRAMES_SHOWN = 3;

struct InteractiveOptions {
    std::optional<DomeAddress> address;
    std::optional<std::string> port;
};

// Keeps the last frames for the status line; sends each to the port, or
// prints it as run does.
class ScreenSink final : public FrameSink {
  public:
    ScreenSink(StatusLine& screen, SerialPort* port) : screen_(screen), port_(port) {}

    void frame(std::span<const std::uint8_t> bytes) override {
        if (port_ != nullptr) {
            port_->write_and_drain(bytes);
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
    SerialPort* port_;
    std::deque<std::string> recent_;
};

// The keyboard loop: keys become requests for the driver, a held demand
// is sent again as a host repeats it, and the status line shows where
// things stand.
class KeyboardLoop {
  public:
    KeyboardLoop(StatusLine& screen, const ScreenSink& sink, DriverSession& session)
        : screen_(screen), sink_(sink), session_(session) {}

    // Until q or Ctrl-C, an interrupt, or the terminal hanging up; leaves
    // nothing moving.
    void run(ByteSource& keyboard) {
        next_repeat_ = Clock::now() + REPEAT_INTERVAL;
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
        }
        // Nothing keeps moving once the keys are gone.
        if (control_.moving()) {
            for (const Request& request : control_.stop_everything()) {
                apply(request);
            }
        }
        draw_status();
    }

  private:
    // No longer than until the held demand is due again.
    std::chrono::milliseconds wait_for_keys() const {
        if (!control_.repeat()) {
            return IDLE_WAIT;
        }
        return std::max(
            std::chrono::milliseconds(0),
            std::chrono::duration_cast<std::chrono::milliseconds>(next_repeat_ - Clock::now()));
    }

    // False once a key asked to quit; the keys after it are not handled.
    bool take_keys(std::span<const std::uint8_t> bytes) {
        for (const Key& key : reader_.feed(bytes)) {
            const KeyOutcome outcome = control_.handle(key);
            // The key's own word, else its last request; a refusal below
            // replaces either.
            if (!outcome.note.empty()) {
                note_ = outcome.note;
            } else if (!outcome.requests.empty()) {
                note_ = outcome.requests.back().text;
            }
            for (const Request& request : outcome.requests) {
                apply(request);
                if (request.kind == RequestKind::move) {
                    next_repeat_ = Clock::now() + REPEAT_INTERVAL;
                }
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

    void repeat_when_due() {
        if (auto again = control_.repeat(); again && Clock::now() >= next_repeat_) {
            apply(*again);
            next_repeat_ += REPEAT_INTERVAL;
            // After a stall (a slow port), resume the rhythm, not a burst.
            if (next_repeat_ < Clock::now()) {
                next_repeat_ = Clock::now() + REPEAT_INTERVAL;
            }
        }
    }

    void apply(const Request& request) {
        screen_.erase();
        const std::int32_t result = session_.apply(request);
        // The driver's own trace lines go out before the status comes back.
        std::fflush(stdout);
        if (result != 0) {
            note_ = request.text + ": refused, " + refusal_meaning(result) + " (" +
                    std::to_string(result) + ")";
        }
    }

    void draw_status() { screen_.show(control_.status() + " | " + sink_.recent() + " | " + note_); }

    StatusLine& screen_;
    const ScreenSink& sink_;
    DriverSession& session_;
    KeyboardControl control_;
    KeyReader reader_;
    std::string note_ = "? shows the keys, q quits";
    Clock::time_point next_repeat_;
};

int run_interactive(const InteractiveOptions& options, const GlobalOptions& globals) {
    const DriverLibrary driver(driver_library_path(globals));
    std::unique_ptr<SerialPort> port;
    if (options.port) {
        port = open_serial_port(*options.port, announced_line_settings(driver));
    }
    watch_for_interrupts();
    // From here on every way out, an exception included, puts the terminal
    // back when the keyboard goes out of scope.
    const std::unique_ptr<ByteSource> keyboard = open_keyboard();

    StatusLine screen(std::cout, true);
    ScreenSink sink(screen, port.get());
    const std::optional<std::string> parameters =
        options.address ? std::optional(address_parameters(*options.address)) : std::nullopt;
    DriverSession session(driver, parameters ? parameters->c_str() : nullptr, sink);
    try {
        screen.line("domectl interactive, address " +
                    (options.address ? std::to_string(*options.address) : std::string("1")) +
                    (port ? ", frames to " + *options.port : std::string(", frames printed")));
        KeyboardLoop(screen, sink, session).run(*keyboard);
        screen.finish();
    } catch (...) {
        screen.finish();
        throw;
    }
    return EXIT_OK;
}

}  // namespace

Subcommand add_interactive_subcommand(CLI::App& parent, const GlobalOptions& globals) {
    auto options = std::make_shared<InteractiveOptions>();
    CLI::App* app = parent.add_subcommand(
        "interactive", "Steer a dome from the keyboard, as a joystick host does");
    add_address_option(*app, options->address,
                       "Dome address N, 0 to 255; builds the parameter text for the driver");
    app->add_option("--port", options->port,
                    "Serial device to send the frames to; without it they are printed");
    app->footer("Keys:\n" + key_help());
    return {app, [options, &globals] { return run_interactive(*options, globals); }};
}

}  // namespace domectl
