// SPDX-License-Identifier: Apache-2.0
// domectl onvif: every dome of the line as an ONVIF PTZ device's profile,
// for video management systems, NVRs and hubs. Requests go through the same
// bench as serve's (its pace, its stops, its deadman), found by
// WS-Discovery, and only from the users of --users FILE.

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "caps/capabilities_document.hpp"
#include "cli/address_options.hpp"
#include "cli/port_option.hpp"
#include "cli/subcommands.hpp"
#include "errors.hpp"
#include "host/announced_line_settings.hpp"
#include "host/driver_library.hpp"
#include "motion/ending_guard.hpp"
#include "onvif/discovery.hpp"
#include "onvif/onvif_device.hpp"
#include "onvif/ptz_motion.hpp"
#include "onvif/security.hpp"
#include "platform/console.hpp"
#include "platform/serial_port.hpp"
#include "platform/standard_streams.hpp"
#include "sensormatic_speed_dome_ultra_version.h"
#include "web/bench.hpp"
#include "web/event_hub.hpp"
#include "web/http_server.hpp"

namespace domectl {

namespace {

struct OnvifOptions {
    std::optional<std::string> port;
    SerialPortOptions line;
    std::vector<DomeAddress> addresses = {1};
    std::string listen = "127.0.0.1:8486";
    std::string users;
    std::vector<std::string> streams;
    std::vector<std::string> snapshots;
    std::string name = "domectl";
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
        if (!address || equals + 1 == each.size()) {
            throw UsageError(std::string(option) + " " + shown(each) +
                             ": expected N=URI, e.g. 1=rtsp://10.0.0.20/channel1");
        }
        if (std::find(addresses.begin(), addresses.end(), *address) == addresses.end()) {
            throw UsageError(std::string(option) + " " + shown(each) + ": dome " +
                             std::to_string(*address) + " is not one of --address");
        }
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
    if (options.discovery_port < 1 || options.discovery_port > 65535) {
        throw UsageError("--discovery-port: from 1 to 65535");
    }
    if (!(options.move_timeout >= 0.1 && options.move_timeout <= 3600)) {
        throw UsageError("--move-timeout: from 0.1 to 3600 seconds");
    }
    onvif::DeviceSettings settings;
    settings.addresses = options.addresses;
    settings.streams = dome_uris(options.streams, options.addresses, "--stream");
    settings.snapshots = dome_uris(options.snapshots, options.addresses, "--snapshot");
    settings.name = options.name;
    settings.served = *served;
    settings.version = "domectl " SPEED_DOME_VERSION_STRING;
    settings.move_timeout = std::chrono::milliseconds(std::lround(options.move_timeout * 1000));
    char host_name[256] = {};
    ::gethostname(host_name, sizeof host_name - 1);
    settings.endpoint =
        onvif::name_uuid(std::string("domectl onvif ") + host_name + " " + served->authority());
    onvif::Authenticator users(onvif::read_users_file(options.users));

    const DriverLibrary driver(driver_library_path(globals));
    const CapabilitiesDocument capabilities = announced_capabilities(driver);
    const LineSettings line_settings = announced_line_settings(driver);
    if (const char* const* list = driver.getModelList(nullptr)) {
        for (; *list != nullptr; ++list) {
            settings.models.emplace_back(*list);
        }
    }
    settings.presets = capabilities.presets;
    std::unique_ptr<SerialPort> port;
    if (options.port) {
        port = open_serial_port(*options.port, line_settings, options.line);
    }
    watch_for_interrupts();

    web::EventHub hub;
    auto reopen = [&options, line_settings] {
        return open_serial_port(*options.port, line_settings, options.line);
    };
    web::Bench bench(driver, capabilities, options.addresses, std::move(port), reopen,
                     line_settings, hub);
    // Every way out stops what moved, after the server and the keeper of
    // the moves have stopped (they go out of scope first).
    motion::EndingGuard guard([&bench] { bench.stop_all(); });
    {
        onvif::PtzMotion motion(bench);
        const onvif::OnvifDevice device(settings, users, motion, bench);
        web::HttpServer server(device, hub);
        server.start(*served);
        std::optional<onvif::Discovery> discovery;
        if (!options.no_discovery) {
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
        flush_standard_output();
        if (!served->loopback()) {
            std::cerr << "domectl: warning: listening on " << served->authority()
                      << ": anyone who reaches this address and knows a user's password can "
                         "steer the domes\n";
        }
        while (!interrupted()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (discovery) {
            discovery->stop();
        }
        server.stop();
    }
    guard.finish();
    return EXIT_OK;
}

}  // namespace

Subcommand add_onvif_subcommand(CLI::App& parent, const GlobalOptions& globals) {
    auto options = std::make_shared<OnvifOptions>();
    CLI::App* app = parent.add_subcommand(
        "onvif", "Every dome as a profile of an ONVIF PTZ device, for video management systems");
    add_port_option(*app, options->port, options->line,
                    "The line to send the frames to; without it they go into the dome model");
    add_address_list_option(*app, options->addresses,
                            "The domes offered, one profile each in this order: 1,2,5 or 1-4 "
                            "(default 1)");
    app->add_option("--users", options->users,
                    "The users who may steer: name:password lines, readable by the owner alone")
        ->required()
        ->type_name("FILE");
    app->add_option("--listen", options->listen,
                    "ADDR:PORT to serve on (default 127.0.0.1:8486); any other address than "
                    "this machine's own loopback lets others reach the domes")
        ->type_name("ADDR:PORT");
    app->add_option("--stream", options->streams,
                    "The encoder's stream of dome N, GetStreamUri's answer (repeatable)")
        ->type_name("N=URI");
    app->add_option("--snapshot", options->snapshots,
                    "The encoder's snapshot of dome N, GetSnapshotUri's answer (repeatable)")
        ->type_name("N=URI");
    app->add_option("--name", options->name, "The device's name in its scopes (default domectl)")
        ->type_name("NAME");
    app->add_option("--move-timeout", options->move_timeout,
                    "How long a ContinuousMove without a Timeout lasts (default 10)")
        ->type_name("SECONDS");
    app->add_flag("--no-discovery", options->no_discovery,
                  "No WS-Discovery: clients are given the device's address");
    app->add_option("--discovery-port", options->discovery_port,
                    "The UDP port of WS-Discovery (default 3702)")
        ->type_name("PORT");
    app->footer(
        "Prints the device service's address and serves until Ctrl-C, which stops every\n"
        "dome it moved. GetSystemDateAndTime and discovery are open; everything else needs\n"
        "a user of --users (WS-Security UsernameToken digest, or HTTP Digest).");
    return {app, [options, &globals] { return run_onvif(*options, globals); }};
}

}  // namespace domectl
