// SPDX-License-Identifier: Apache-2.0
// domectl serve: the bench in a browser. A local web page is the host: the
// driver's panel, a joystick, presets, and the line live; frames go to a
// port (or to each dome's line, of several) or, without one, into the dome
// model that listen uses.

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/bench_setup.hpp"
#include "cli/subcommands.hpp"
#include "errors.hpp"
#include "platform/local_addresses.hpp"
#include "platform/standard_streams.hpp"
#include "web/http_server.hpp"
#include "web/web_api.hpp"

namespace domectl {

namespace {

struct ServeOptions {
    LineOptions lines;
    std::string listen = "127.0.0.1:8485";
};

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
    BenchSetup bench(globals, options.lines, lines_given(options.lines));
    {
        const std::vector<std::string> urls = served_urls(*served);
        const web::WebApi api(*served, bench.driver(), bench.capabilities(), bench.lines());
        web::HttpServer server(api, bench.hub());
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
        bench.capture_trace();
        BenchSetup::wait_for_interrupt();
        // No request after this; then nothing is held, and what moved stops.
        server.stop();
    }
    return bench.finish();
}

}  // namespace

Subcommand add_serve_subcommand(CommandSetup& parent, const GlobalOptions& globals) {
    auto options = std::make_shared<ServeOptions>();
    CommandSetup* app = parent.add_subcommand(
        "serve", "The bench in a browser: the driver's panel, a joystick and the live line");
    add_line_options(*app, options->lines,
                     {"The domes offered: 1,2,5 or 1-4 (default 1)",
                      "Several lines in one bench: the domes of each and its port, e.g. --line "
                      "1-16=/dev/ttyUSB0 --line 17-32=rfc2217://10.0.0.5:2217 (in place of "
                      "--port and --address)"});
    app->add_option("--listen", options->listen,
                    "ADDR:PORT to serve on (default 127.0.0.1:8485); any other address than "
                    "this machine's own loopback lets others steer the domes");
    app->footer(
        "Prints the address to open in a browser and serves until Ctrl-C, which stops\n"
        "every dome it moved. Requests from other sites are refused.");
    return {app, [options, &globals] { return run_serve(*options, globals); }};
}

}  // namespace domectl
