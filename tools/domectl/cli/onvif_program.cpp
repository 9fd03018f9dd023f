// SPDX-License-Identifier: Apache-2.0
#include "cli/onvif_program.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "errors.hpp"
#include "platform/shared_library.hpp"

namespace domectl {

namespace {

// Lets domectl hand the onvif command to an executable of its own, and lets that one find
// domectl's folder again. run_onvif_program looks beside the running program, then in a directory
// relative to it, then in one fixed at build time, and replaces the process with the first program
// found. domectl_folder_of_onvif_program goes the opposite way.
constexpr const char* PROGRAM = "domectl-onvif";

}  // namespace

Subcommand add_onvif_listing(CommandSetup& parent, const GlobalOptions& /*globals*/) {
    // Never chosen: domectl runs domectl-onvif before it parses an onvif
    // command line.
    return {parent.add_subcommand("onvif", ONVIF_SUMMARY), [] { return EXIT_UNUSABLE_INPUT; }};
}

// Returns only on failure, since a successful execv does not come back. Apart from argv[0] the
// arguments pass on unchanged.
int run_onvif_program(int /*argc*/, char** argv) {
    const std::string folder = executable_directory();
    std::vector<std::string> places;
    for (const std::filesystem::path& place :
         {std::filesystem::path(folder) / PROGRAM,
          std::filesystem::path(folder) / DOMECTL_ONVIF_PROGRAM_DIR_FROM_BIN / PROGRAM,
          std::filesystem::path(DOMECTL_ONVIF_PROGRAM_DIR) / PROGRAM}) {
        const std::string normal = place.lexically_normal().string();
        // Two places may normalize to one path, which the message below would otherwise name
        // twice.
        if (std::find(places.begin(), places.end(), normal) == places.end()) {
            places.push_back(normal);
        }
    }
    std::string looked;
    for (const std::string& place : places) {
        std::error_code error;
        // With an error code, a place that cannot be examined counts as absent instead of
        // throwing.
        if (std::filesystem::exists(place, error)) {
            argv[0] = const_cast<char*>(place.c_str());
            ::execv(place.c_str(), argv);
            std::cerr << "domectl: cannot run " << shown(place, 300)
                      << " for onvif: " << std::strerror(errno) << '\n';
            // A program that exists but cannot be run ends the search; later places are not tried.
            return EXIT_IO_FAILURE;
        }
        if (!looked.empty()) {
            // Three places read "A, B nor C" after the message's "neither".
            looked += &place == &places.back() ? " nor " : ", ";
        }
        looked += shown(place, 300);
    }
    std::cerr << "domectl: onvif runs in " << PROGRAM << ", which is missing: neither " << looked
              << " exists; install domectl again\n";
    return EXIT_IO_FAILURE;
}

std::string domectl_folder_of_onvif_program() {
    const std::string folder = executable_directory();
    // Joined without a separator, so folder has to end in one.
    if (std::filesystem::exists(folder + "domectl")) {
        return folder;
    }
    // The empty last part keeps a trailing separator on the result.
    return (std::filesystem::path(folder) / DOMECTL_BIN_FROM_ONVIF_PROGRAM_DIR / "")
        .lexically_normal()
        .string();
}

}  // namespace domectl
