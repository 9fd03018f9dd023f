// SPDX-License-Identifier: Apache-2.0
// domectl ports: the serial ports of the machine and the names to give
// --port, as scanimage -L lists scanners.

#include <cstdlib>
#include <iostream>
#include <memory>
#include <set>

#include "cli/subcommands.hpp"
#include "errors.hpp"
#include "platform/serial_ports.hpp"

namespace domectl {

namespace {

// Stands in for the file system's root when set: a folder holding dev/ and
// sys/, for the tests.
constexpr const char* ROOT_VARIABLE = "DOMECTL_DEVICE_ROOT";

int run_ports(bool plain) {
    const char* root = std::getenv(ROOT_VARIABLE);
    const std::vector<SerialPortEntry> ports = list_serial_ports(root != nullptr ? root : "");
    if (plain) {
        // Every name --port takes, once: for shell completion.
        std::set<std::string> named;
        for (const SerialPortEntry& port : ports) {
            for (const std::string& name : {port.name, port.device}) {
                if (named.insert(name).second) {
                    std::cout << shown(name, 300) << '\n';
                }
            }
        }
        return EXIT_OK;
    }
    if (ports.empty()) {
        std::cerr << "no serial ports found; a USB adapter is listed once it is plugged in "
                     "(on Linux as /dev/ttyUSB0 or /dev/ttyACM0)\n";
        return EXIT_OK;
    }
    for (const SerialPortEntry& port : ports) {
        std::string about = port.name == port.device ? "" : port.device;
        if (!port.description.empty()) {
            about += (about.empty() ? "" : ": ") + port.description;
        }
        std::cout << shown(port.name, 300) << (about.empty() ? "" : "  (" + shown(about, 300) + ")")
                  << '\n';
    }
    return EXIT_OK;
}

}  // namespace

Subcommand add_ports_subcommand(CommandSetup& parent, const GlobalOptions& /*globals*/) {
    auto plain = std::make_shared<bool>(false);
    CommandSetup* app = parent.add_subcommand(
        "ports", "List the serial ports of this machine, by the names to give --port");
    app->add_flag("--plain", *plain,
                  "Only the names, one a line, each stable name and each device (for scripts "
                  "and shell completion)");
    app->footer(
        "Each port by its stable name where the system keeps one (Linux:\n"
        "/dev/serial/by-id/..., which stays the same whichever USB socket the adapter is\n"
        "in), with the device behind it and what the system says it is; on Windows the\n"
        "COM ports and their friendly names.");
    return {app, [plain] { return run_ports(*plain); }};
}

}  // namespace domectl
