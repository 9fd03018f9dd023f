// SPDX-License-Identifier: Apache-2.0
// domectl serve: the bench in a browser. A local web page is the host: the
// driver's panel, a joystick, presets, and the line live; frames go to a
// port or, without one, into the dome model that listen uses.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "caps/capabilities_document.hpp"
#include "cli/address_options.hpp"
#include "cli/port_option.hpp"
#include "cli/subcommands.hpp"
#include "errors.hpp"
#include "host/announced_line_settings.hpp"
#include "host/driver_library.hpp"
#include "motion/ending_guard.hpp"
#include "platform/console.hpp"
#include "platform/driver_trace.hpp"
#include "platform/local_addresses.hpp"
#include "platform/serial_port.hpp"
#include "platform/standard_streams.hpp"
#include "web/bench.hpp"
#include "web/event_hub.hpp"
#include "web/http_server.hpp"
#include "web/web_api.hpp"

namespace domectl {

namespace {

struct ServeOptions {
    std::optional<std::string> port;
    SerialPortOptions line;
    std::vector<DomeAddress> addresses = {1};
    std::string listen = "127.0.0.1:8485";
};

bool looks_like_network_port(std::string_view port) {
    return !port.empty() && port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// The URLs a browser can use: the address served or, on every address, each
// of this machine's (its loopback first), which are then the Host headers
// taken.
std::vector<std::string> served_urls(web::ServedAddress& served) {
    const std::string port = ':' + std::to_string(served.port) + '/';
    if (!served.wildcard()) {
        return {"http://" + served.authority() + '/'};
    }
    std::vector<std::string> urls;
    for (const LocalAddress& local : local_addresses()) {
        // 0.0.0.0 is IPv4's alone; [::] takes both.
        if (local.v6 && served.host != "[::]") {
            continue;
        }
        const std::string host = local.v6 ? '[' + local.text + ']' : local.text;
        if (std::find(served.own_hosts.begin(), served.own_hosts.end(), host) ==
            served.own_hosts.end()) {
            served.own_hosts.push_back(host);
            urls.push_back("http://" + host + port);
        }
    }
    if (urls.empty()) {
        urls.push_back("http://localhost" + port);
    }
    return urls;
}

int run_serve(const ServeOptions& options, const GlobalOptions& globals) {
    std::optional<web::ServedAddress> served = web::parse_served_address(options.listen);
    if (!served) {
        throw UsageError("--listen " + shown(options.listen) +
                         ": expected ADDR:PORT with a numeric address, e.g. 127.0.0.1:8485");
    }
    const DriverLibrary driver(driver_library_path(globals));
    const CapabilitiesDocument capabilities = announced_capabilities(driver);
    const LineSettings settings = announced_line_settings(driver);
    std::unique_ptr<SerialPort> port;
    if (options.port) {
        try {
            port = open_serial_port(*options.port, settings, options.line);
        } catch (const IoError& error) {
            // 8080 is more likely the page's port, mistaken for the line's.
            if (looks_like_network_port(*options.port)) {
                throw IoError(
                    std::string(error.what()) +
                    " (--port is the serial line; --listen sets the address to serve on)");
            }
            throw;
        }
    }
    watch_for_interrupts();

    web::EventHub hub;
    // A lost line is opened again, as it was opened first; the opener holds
    // its own copies, for it may outlive this function.
    auto reopen = [spec = options.port.value_or(""), line = options.line,
                   settings](const OpeningCancel& cancel) {
        return open_serial_port(spec, settings, line, &cancel);
    };
    web::Bench bench(driver, capabilities, options.addresses, std::move(port), reopen, settings,
                     hub);
    std::unique_ptr<DriverTrace> trace;
    // Every way out stops what moved, after the server has stopped taking
    // requests (it goes out of scope first).
    motion::EndingGuard guard([&bench] { bench.stop_all(); });
    {
        const std::vector<std::string> urls = served_urls(*served);
        const web::WebApi api(*served, driver, capabilities, bench, options.port);
        web::HttpServer server(api, hub);
        server.start(*served);
        std::cout << "serving " << urls.front();
        for (std::size_t i = 1; i < urls.size(); ++i) {
            std::cout << (i == 1 ? " (also " : ", ") << urls[i];
        }
        std::cout << (urls.size() > 1 ? ")\n" : "\n");
        flush_standard_output();
        if (!served->loopback()) {
            std::cerr << "domectl: warning: listening on " << served->authority()
                      << ": anyone who reaches this address can steer the domes\n";
        }
        // The driver's trace lines go to the page from here on.
        trace = std::make_unique<DriverTrace>(TraceMode::capture);
        bench.read_trace_from(trace.get());
        while (!interrupted()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // No request after this; then nothing is held, and what moved stops.
        server.stop();
    }
    guard.finish();
    // A stop that could not be written is named: that dome may still move.
    if (const std::string owed = motion::unstopped_text(bench.unstopped()); !owed.empty()) {
        std::cerr << owed;
        return EXIT_IO_FAILURE;
    }
    return EXIT_OK;
}

}  // namespace

Subcommand add_serve_subcommand(CommandSetup& parent, const GlobalOptions& globals) {
    auto options = std::make_shared<ServeOptions>();
    CommandSetup* app = parent.add_subcommand(
        "serve", "The bench in a browser: the driver's panel, a joystick and the live line");
    add_port_option(*app, options->port, options->line,
                    "The line to send the frames to; without it they go into the dome model");
    add_address_list_option(*app, options->addresses,
                            "The domes offered: 1,2,5 or 1-4 (default 1)");
    app->add_option("--listen", options->listen,
                    "ADDR:PORT to serve on (default 127.0.0.1:8485); any other address than "
                    "this machine's own loopback lets others steer the domes");
    app->footer(
        "Prints the address to open in a browser and serves until Ctrl-C, which stops\n"
        "every dome it moved. Requests from other sites are refused.");
    return {app, [options, &globals] { return run_serve(*options, globals); }};
}

}  // namespace domectl
