#pragma once
// Each command of domectl lives in its own command_*.cpp and adds itself to
// the command line here.

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

namespace domectl {

// Options every command shares.
struct GlobalOptions {
    // Empty: the library built beside domectl.
    std::string library;
};

// A registered command: its part of the command line, and what to do when
// it was chosen. run returns the exit status, or throws UsageError/IoError.
struct Command {
    CLI::App* app = nullptr;
    std::function<int()> run;
};

Command add_info_command(CLI::App& parent, const GlobalOptions& globals);
Command add_run_command(CLI::App& parent, const GlobalOptions& globals);
Command add_decode_command(CLI::App& parent, const GlobalOptions& globals);
// These two need the platform's console (platform/<os>/console.cpp).
Command add_listen_command(CLI::App& parent, const GlobalOptions& globals);
Command add_interactive_command(CLI::App& parent, const GlobalOptions& globals);

// The library that --library names, or the default.
std::string driver_library_path(const GlobalOptions& globals);

}  // namespace domectl
