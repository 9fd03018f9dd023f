// SPDX-License-Identifier: Apache-2.0
#pragma once
// domectl onvif runs in a program of its own, domectl-onvif, which domectl
// runs in its place with the same arguments: pugixml and nettle are linked
// into that program alone, so the other commands load and bind none of
// their symbols when they start. domectl-onvif is domectl's main() with
// onvif as its one command, so its help, messages and exit statuses are
// domectl's.

#include "cli/subcommands.hpp"

namespace domectl {

// onvif as domectl's help lists it: its name and summary.
inline constexpr const char* ONVIF_SUMMARY =
    "Every dome as a profile of an ONVIF PTZ device, for video management systems";

// onvif in domectl's list of commands; the command itself is domectl-onvif's.
Subcommand add_onvif_listing(CommandSetup& parent, const GlobalOptions& globals);

// Runs domectl-onvif in domectl's place, with these arguments: beside
// domectl (a build tree), else in the libexec folder of domectl's installed
// tree, else in the one it was configured for. Returns only when it cannot,
// having said why, with the exit status.
int run_onvif_program(int argc, char** argv);

// In domectl-onvif: the folder of the domectl it belongs to, beside it in a
// build tree, else the bin folder of its installed tree.
std::string domectl_folder_of_onvif_program();

}  // namespace domectl
