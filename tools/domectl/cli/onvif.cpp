// SPDX-License-Identifier: Apache-2.0
// domectl onvif: every dome of the line as an ONVIF PTZ device's profile,
// for video management systems, NVRs and hubs. Requests go through the same
// bench as serve's (its pace, its stops, its deadman), found by
// WS-Discovery, and only from the users of --users FILE.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/bench_setup.hpp"
#include "cli/subcommands.hpp"
#include "errors.hpp"
#include "onvif/discovery.hpp"
#include "onvif/onvif_device.hpp"
#include "onvif/ptz_motion.hpp"
#include "onvif/security.hpp"
#include "onvif/soap_message.hpp"
#include "platform/standard_streams.hpp"
#include "sensormatic_speed_dome_ultra_version.h"
#include "web/event_hub.hpp"
#include "web/http_server.hpp"

namespace domectl {

namespace {

// Turns the command line into a running ONVIF server. add_onvif_subcommand binds the options to
// one shared OnvifOptions, and its callback passes that to run_onvif once parsing is done.
// run_onvif checks the texts, with dome_uris for those given per dome, gathers the DeviceSettings,
// builds the bench, and stacks motion, device, HTTP server and discovery on it. It then blocks
// until an interrupt and takes these down before bench.finish() gives the exit code.
struct OnvifOptions {
    // --port and --address, or --line ADDRESSES=PORT more than once: several
    // lines in one device.
    LineOptions lines;
    std::string listen = "127.0.0.1:8486";
    // Empty stands for not given, which the subcommand's callback refuses.
    std::string users;
    // Kept as raw N=URI texts, since the domes they may name are known only once the lines are
    // worked out.
    std::vector<std::string> streams;
    std::vector<std::string> snapshots;
    std::string name = "domectl";
    // In seconds, fractions allowed; the option keeps it within 0.1 to 3600.
    double move_timeout = 10;
    bool no_discovery = false;
    int discovery_port = onvif::DISCOVERY_PORT;
};

// N=URI, N one of the domes offered.
std::map<DomeAddress, std::string> dome_uris(const std::vector<std::string>& given,
                                             const std::vector<DomeAddress>& addresses,
                                             const char* option) {
    std::map<DomeAddress, std::string> uris;
    for (const std::string& each : given) {
        const std::size_t equals = each.find('=');
        const std::optional<DomeAddress> address =
            equals == std::string::npos ? std::nullopt : parse_address(each.substr(0, equals));
        // Without an '=' the address is empty and the test stops there, before equals + 1 could
        // wrap round from npos to 0. For "1=" equals is 1 and the size 2, so an empty URI is
        // refused.
        if (!address || equals + 1 == each.size()) {
            throw UsageError(std::string(option) + " " + shown(each) +
                             ": expected N=URI, e.g. 1=rtsp://10.0.0.20/channel1");
        }
        // The addresses span all lines: with 1-2 on one and 3-4 on another, 3=URI passes and 5=URI
        // does not.
        if (std::find(addresses.begin(), addresses.end(), *address) == addresses.end()) {
            throw UsageError(std::string(option) + " " + shown(each) + ": dome " +
                             std::to_string(*address) + " is not one of --address");
        }
        // emplace keeps the entry already there and reports false, so a second URI for a dome is
        // an error instead of being dropped unnoticed.
        if (!uris.emplace(*address, each.substr(equals + 1)).second) {
            throw UsageError(std::string(option) + ": dome " + std::to_string(*address) +
                             " given twice");
        }
    }
    return uris;
}

int run_onvif(const OnvifOptions& options, const GlobalOptions& globals) {
    const std::optional<web::ServedAddress> served = web::parse_served_address(options.listen);
    if (!served) {
        throw UsageError("--listen " + shown(options.listen) +
                         ": expected ADDR:PORT with a numeric address, e.g. 127.0.0.1:8486");
    }
    std::vector<web::LineGiven> lines = lines_given(options.lines);
    onvif::DeviceSettings settings;
    for (const web::LineGiven& line : lines) {
        // Joined in the order the lines were given, which is the profile order. This has to come
        // before dome_uris, which checks against the list, and before lines is moved into the
        // bench.
        settings.addresses.insert(settings.addresses.end(), line.addresses.begin(),
                                  line.addresses.end());
    }
    settings.streams = dome_uris(options.streams, settings.addresses, "--stream");
    settings.snapshots = dome_uris(options.snapshots, settings.addresses, "--snapshot");
    settings.name = options.name;
    settings.served = *served;
    settings.version = "domectl " SPEED_DOME_VERSION_STRING;
    // Rounded to the nearest millisecond, 2.5 giving 2500, so a product just below a whole number
    // does not lose one.
    settings.move_timeout = std::chrono::milliseconds(std::lround(options.move_timeout * 1000));
    // Zero-filled, with the last byte withheld from gethostname, so the name is terminated even
    // when it is cut short.
    char host_name[256] = {};
    ::gethostname(host_name, sizeof host_name - 1);
    // Made from the host name and the served address, so the text is the same at each start, while
    // a second device on another port of this host has a different one.
    settings.endpoint =
        onvif::name_uuid(std::string("domectl onvif ") + host_name + " " + served->authority());
    // Read before the bench is built, so a users file that throws ends the command without one.
    onvif::Authenticator users(onvif::read_users_file(options.users));

    BenchSetup bench(globals, options.lines, std::move(lines));
    // The list ends with a null pointer; no list at all leaves the models empty.
    if (const char* const* list = bench.driver().getModelList(nullptr)) {
        for (; *list != nullptr; ++list) {
            settings.models.emplace_back(*list);
        }
    }
    settings.presets = bench.capabilities().presets;
    // One bench per line: its own pace, writer and reopening.
    const onvif::Benches by_dome = bench.lines().by_dome();
    {
        // This scope destroys discovery, server, device and motion, in that order, before
        // bench.finish() runs. Each is declared after what it was built from, so keep the order.
        onvif::PtzMotion motion(by_dome);
        const onvif::OnvifDevice device(settings, users, motion, by_dome);
        web::HttpServer server(device, bench.hub());
        // Started before discovery and before the address is printed: if it throws, clients have
        // been told nothing.
        server.start(*served);
        std::optional<onvif::Discovery> discovery;
        if (!options.no_discovery) {
            // A bracketed host such as [::1] is an IPv6 address. Only discovery is left out then;
            // HTTP is served all the same.
            if (served->host.starts_with('[')) {
                std::cerr << "domectl: warning: WS-Discovery works over IPv4 only; "
                             "clients must be given the device's address\n";
            } else {
                discovery.emplace(onvif::DiscoverySettings{settings.endpoint,
                                                           onvif::device_scopes(settings),
                                                           served->host, served->port,
                                                           options.discovery_port});
                discovery->start();
            }
        }
        std::cout << "serving ONVIF on http://" << served->authority()
                  << std::string(onvif::DEVICE_PATH) << '\n';
        // The wait below may last for days, and in a pipe the line would sit in the buffer until
        // then.
        flush_standard_output();
        if (!served->loopback()) {
            std::cerr << "domectl: warning: listening on " << served->authority()
                      << ": anyone who reaches this address and knows a user's password can "
                         "steer the domes\n";
        }
        BenchSetup::wait_for_interrupt();
        // Discovery goes first, so the device is not still being announced once its server has
        // stopped.
        if (discovery) {
            discovery->stop();
        }
        server.stop();
    }
    return bench.finish();
}

}  // namespace

Subcommand add_onvif_subcommand(CommandSetup& parent, const GlobalOptions& globals) {
    // The options are bound by plain reference to fields of this object. The returned callback
    // holds a share of it, which keeps it alive after this function returns; globals is held by
    // reference and must outlive the callback too.
    auto options = std::make_shared<OnvifOptions>();
    CommandSetup* app = parent.add_subcommand(
        "onvif", "Every dome as a profile of an ONVIF PTZ device, for video management systems");
    add_line_options(*app, options->lines,
                     {"The domes offered, one profile each in this order: 1,2,5 or 1-4 (default 1)",
                      "Several lines in one device: the domes of each and its port, in profile "
                      "order, e.g. --line 1-16=/dev/ttyUSB0 --line 17-32=rfc2217://10.0.0.5:2217 "
                      "(in place of --port and --address)"});
    // Given again, each adds one more.
    const auto repeatable = [&app](const std::string& name, std::vector<std::string>& into,
                                   const std::string& help) {
        // The inner function runs during parsing, after this helper has returned. Its reference is
        // to the vector inside options, not to a local, so it still holds.
        return app
            ->add_option_function(
                name, [&into](const std::string& text) { into.push_back(text); }, help)
            ->repeatable();
    };
    app->add_option("--users", options->users,
                    "The users who may steer: name:password lines, readable by the owner alone")
        ->type_name("FILE");
    app->add_option("--listen", options->listen,
                    "ADDR:PORT to serve on (default 127.0.0.1:8486); any other address than "
                    "this machine's own loopback lets others reach the domes")
        ->type_name("ADDR:PORT");
    repeatable("--stream", options->streams,
               "The encoder's stream of dome N, GetStreamUri's answer (repeatable)")
        ->type_name("N=URI");
    repeatable("--snapshot", options->snapshots,
               "The encoder's snapshot of dome N, GetSnapshotUri's answer (repeatable)")
        ->type_name("N=URI");
    app->add_option("--name", options->name, "The device's name in its scopes (default domectl)")
        ->type_name("NAME");
    app->add_option_function(
           "--move-timeout",
           [options](const std::string& text) {
               const std::optional<double> seconds = onvif::parse_number(text);
               // Both ends are allowed: 0.1 becomes 100 ms and 3600 becomes 3600000 ms.
               if (!seconds || *seconds < 0.1 || *seconds > 3600) {
                   throw UsageError("from 0.1 to 3600 seconds, got '" + shown(text) + "'");
               }
               options->move_timeout = *seconds;
           },
           "How long a ContinuousMove without a Timeout lasts (default 10)")
        ->type_name("SECONDS");
    app->add_flag("--no-discovery", options->no_discovery,
                  "No WS-Discovery: clients are given the device's address");
    app->add_option_function(
           "--discovery-port",
           [options](const std::string& text) {
               const std::optional<double> port = onvif::parse_number(text);
               // The number is parsed as a double, so comparing it with its floor is what refuses
               // 3702.5, and the cast below loses nothing.
               if (!port || *port < 1 || *port > 65535 || *port != std::floor(*port)) {
                   throw UsageError("a UDP port from 1 to 65535, got '" + shown(text) + "'");
               }
               options->discovery_port = static_cast<int>(*port);
           },
           "The UDP port of WS-Discovery (default 3702)")
        ->type_name("PORT");
    app->footer(
        "Prints the device service's address and serves until Ctrl-C, which stops every\n"
        "dome it moved. GetSystemDateAndTime and discovery are open; everything else needs\n"
        "a user of --users (WS-Security UsernameToken digest, or HTTP Digest).");
    return {app, [options, &globals] {
                // Tested once parsing is over, so a --users given as an empty text is refused like
                // a missing one.
                if (options->users.empty()) {
                    throw UsageError("--users is required");
                }
                return run_onvif(*options, globals);
            }};
}

}  // namespace domectl
