// SPDX-License-Identifier: Apache-2.0
#include "cli/subcommands.hpp"

#include "host/driver_library.hpp"

namespace domectl {

// An empty library name selects DriverLibrary's default path; any other is returned as given.
std::string driver_library_path(const GlobalOptions& globals) {
    return globals.library.empty() ? DriverLibrary::default_path() : globals.library;
}

}  // namespace domectl
