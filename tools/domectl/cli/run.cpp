// domectl run: executes a script of host requests through the driver and
// prints the frames, or sends them down a serial line.

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "caps/capabilities_document.hpp"
#include "cli/subcommands.hpp"
#include "errors.hpp"
#include "host/announced_line_settings.hpp"
#include "host/driver_library.hpp"
#include "host/driver_session.hpp"
#include "host/frame_sink.hpp"
#include "host/script.hpp"
#include "platform/input.hpp"
#include "platform/serial_port.hpp"

namespace domectl {

namespace {

struct RunOptions {
    std::optional<std::int32_t> address;
    std::optional<std::string> params;
    std::optional<std::string> port;
    bool echo = false;
    std::string script = "-";
};

std::optional<std::string> parameter_text(const RunOptions& options) {
    if (options.address) {
        return address_parameters(*options.address);
    }
    return options.params;
}

int run_script(const RunOptions& options, const GlobalOptions& globals) {
    // The whole script is checked before the driver sees any of it, so a
    // mistake on line 40 cannot leave a dome moving after line 39.
    const Script script = parse_script(read_all_input(options.script));
    if (!script.errors.empty()) {
        for (const ScriptError& error : script.errors) {
            std::cerr << to_string(error) << '\n';
        }
        std::cerr << "domectl: nothing sent\n";
        return EXIT_UNUSABLE_INPUT;
    }

    const DriverLibrary driver(driver_library_path(globals));
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<FrameSink> sink;
    if (!options.port) {
        sink = std::make_unique<PrintingSink>(std::cout);
    } else {
        port = open_serial_port(*options.port, announced_line_settings(driver));
        sink = std::make_unique<PortSink>(*port, options.echo ? &std::cout : nullptr);
    }

    const std::optional<std::string> parameters = parameter_text(options);
    DriverSession session(driver, parameters ? parameters->c_str() : nullptr, *sink);
    for (const Request& request : script.requests) {
        if (request.kind == RequestKind::wait) {
            // Timing matters only to a real dome; a listing needs none.
            if (port) {
                std::this_thread::sleep_for(std::chrono::milliseconds(request.numbers[0]));
            }
            continue;
        }
        const std::int32_t result = session.apply(request);
        if (result != 0) {
            std::cout.flush();
            std::cerr << "line " << request.line << ": " << request.text << ": refused, "
                      << refusal_meaning(result) << " (" << result << ")\n";
        }
    }
    std::cout.flush();
    return EXIT_OK;
}

}  // namespace

Subcommand add_run_subcommand(CLI::App& parent, const GlobalOptions& globals) {
    auto options = std::make_shared<RunOptions>();
    CLI::App* app = parent.add_subcommand(
        "run", "Run a script of host requests and print the frames, or send them to a port");
    auto* address = app->add_option("--address", options->address,
                                    "Dome address N; builds the parameter text for the driver");
    auto* params = app->add_option("--params", options->params,
                                   "Parameter text handed to the driver as it is");
    address->excludes(params);
    auto* port = app->add_option("--port", options->port,
                                 "Serial device to send the frames to, e.g. /dev/ttyUSB0");
    app->add_flag("--echo", options->echo, "With --port, print the frames as well")->needs(port);
    app->add_option("SCRIPT", options->script, "The script; '-' or none for standard input");
    app->footer(
        "Requests, one per line:\n"
        "  move PAN TILT ZOOM   focus N   iris N   iris-sequence on|off\n"
        "  preset-a N   preset-b N   preset-c N   exec COMMAND VALUE\n"
        "  press ID   release ID   wait MS\n"
        "Blank lines and lines starting with # are ignored. wait pauses only with --port.");
    return {app, [options, &globals] { return run_script(*options, globals); }};
}

}  // namespace domectl
