// SPDX-License-Identifier: Apache-2.0
#pragma once
// Each subcommand of domectl (info, run, ...) lives in its own file here,
// named after it, and adds itself to the command line. "Command" is kept for
// the host's command numbers, and frames carry codes.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_setup.hpp"

namespace domectl {

// Options every subcommand shares.
struct GlobalOptions {
    // Empty: the library built beside domectl.
    std::string library;
};

// A registered subcommand: its part of the command line, and what to do
// when it was chosen. run returns the exit status, or throws UsageError/IoError.
struct Subcommand {
    CommandSetup* app = nullptr;
    std::function<int()> run;
};

Subcommand add_info_subcommand(CommandSetup& parent, const GlobalOptions& globals);
Subcommand add_run_subcommand(CommandSetup& parent, const GlobalOptions& globals);
Subcommand add_decode_subcommand(CommandSetup& parent, const GlobalOptions& globals);
// These two need the platform's console (platform/<os>/console.cpp).
Subcommand add_listen_subcommand(CommandSetup& parent, const GlobalOptions& globals);
Subcommand add_interactive_subcommand(CommandSetup& parent, const GlobalOptions& globals);
// The machine's serial ports.
Subcommand add_ports_subcommand(CommandSetup& parent, const GlobalOptions& globals);
// The bench in a browser (web/).
Subcommand add_serve_subcommand(CommandSetup& parent, const GlobalOptions& globals);
// Every dome as an ONVIF device's profile (onvif/; Linux).
Subcommand add_onvif_subcommand(CommandSetup& parent, const GlobalOptions& globals);

// The library that --library names, or the default.
std::string driver_library_path(const GlobalOptions& globals);

}  // namespace domectl
