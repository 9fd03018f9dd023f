// SPDX-License-Identifier: Apache-2.0
// domectl: stands in for the host application. It loads the driver library
// by path, as a host does, shows what the driver announces, runs scripts of
// host requests and prints or sends the frames, and decodes captures.

#include <CLI/CLI.hpp>
#include <cctype>
#include <exception>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/subcommands.hpp"
#ifdef DOMECTL_ONVIF
#include "cli/onvif_program.hpp"
#include "host/driver_library.hpp"
#endif
#include "errors.hpp"
#include "host/nearest_word.hpp"
#include "platform/standard_streams.hpp"
#include "sensormatic_speed_dome_ultra.h"

namespace domectl {

namespace {

// Every message about the command line is domectl's, like the others, and
// shows no argument's bytes raw.
int refuse(std::string message) {
    if (message.size() > 1 && std::isupper(static_cast<unsigned char>(message[0])) != 0 &&
        std::islower(static_cast<unsigned char>(message[1])) != 0) {
        message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    }
    std::cerr << "domectl: " << shown(message, 300) << '\n';
    return EXIT_UNUSABLE_INPUT;
}

// Every command, in the order help lists them. Only the one a command line
// names is set up, so that starting costs little whatever the others hold.
struct Command {
    std::string_view name;
    Subcommand (*add)(CommandSetup& parent, const GlobalOptions& globals);
};

#ifdef DOMECTL_ONVIF_PROGRAM
// domectl-onvif: the one command domectl hands over.
constexpr Command COMMANDS[] = {
    {"onvif", add_onvif_subcommand},
};
#else
constexpr Command COMMANDS[] = {
    {"info", add_info_subcommand},
    {"run", add_run_subcommand},
    {"decode", add_decode_subcommand},
    {"listen", add_listen_subcommand},
    {"interactive", add_interactive_subcommand},
    {"serve", add_serve_subcommand},
    {"ports", add_ports_subcommand},
#ifdef DOMECTL_ONVIF
    {"onvif", add_onvif_listing},
#endif
};
#endif

constexpr std::string_view HELP = "help";

bool is_command(std::string_view word) {
    for (const Command& command : COMMANDS) {
        if (command.name == word) {
            return true;
        }
    }
    return false;
}

std::string command_list() {
    std::string list;
    for (const Command& command : COMMANDS) {
        list += (list.empty() ? "" : ", ") + std::string(command.name);
    }
    return list + " and " + std::string(HELP);
}

// The nth argument that is not an option or --library's value: the
// command, as CLI11 would take it, for n = 1.
std::optional<std::string_view> command_word(int argc, char** argv, int n) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--library") {
            ++i;
        } else if (!argument.starts_with('-') && --n == 0) {
            return argument;
        }
    }
    return std::nullopt;
}

const CLI::App* find_command(const CLI::App& app, const std::string& name) {
    try {
        return app.get_subcommand(name);
    } catch (const CLI::OptionNotFound&) {
        return nullptr;
    }
}

// Whether an argument is one of these.
bool asks_for(int argc, char** argv, std::initializer_list<std::string_view> flags) {
    for (int i = 1; i < argc; ++i) {
        for (const std::string_view flag : flags) {
            if (argv[i] == flag) {
                return true;
            }
        }
    }
    return false;
}

int run_subcommand(const std::vector<Subcommand>& subcommands) {
    try {
        for (const Subcommand& subcommand : subcommands) {
            if (subcommand.app->parsed()) {
                return subcommand.run();
            }
        }
    } catch (const UsageError& error) {
        std::cerr << "domectl: " << shown(error.what(), 300) << '\n';
        return EXIT_UNUSABLE_INPUT;
    } catch (const std::exception& error) {
        std::cerr << "domectl: " << shown(error.what(), 300) << '\n';
        return EXIT_IO_FAILURE;
    }
    return EXIT_UNUSABLE_INPUT;
}

int main_with_arguments(int argc, char** argv) {
#if defined(DOMECTL_ONVIF) && !defined(DOMECTL_ONVIF_PROGRAM)
    // onvif and its help are domectl-onvif's, whose libraries only it loads.
    if (const auto word = command_word(argc, argv, 1);
        word == "onvif" || (word == HELP && command_word(argc, argv, 2) == "onvif")) {
        return run_onvif_program(argc, argv);
    }
#endif
    CLI::App app{"Stand-in host and bench tool for the SpeedDome Ultra driver.", "domectl"};
    app.require_subcommand(1);
    // Shared options may also follow the subcommand's name.
    app.fallthrough();
    app.set_version_flag("--version", "domectl " SPEED_DOME_VERSION_STRING);
    GlobalOptions globals;
    CommandSetup root(app);
    app.add_option(
        "--library", globals.library,
        "The driver library to load (default: the one beside domectl, else the installed one)");

    const std::optional<std::string_view> word = command_word(argc, argv, 1);
    if (word && !is_command(*word) && word != HELP) {
        std::vector<std::string> names{std::string(HELP)};
        for (const Command& command : COMMANDS) {
            names.emplace_back(command.name);
        }
        if (const auto nearest = nearest_word(*word, names)) {
            return refuse("unknown command '" + shown(*word) + "'; did you mean " + *nearest + "?");
        }
        return refuse("unknown command '" + shown(*word) + "'; the commands are " + command_list());
    }
    const bool asks_for_help = asks_for(argc, argv, {"--help", "-h"});
    if (!word && !asks_for_help && !asks_for(argc, argv, {"--version"})) {
        return refuse("a command is needed; the commands are " + command_list());
    }
    // The one command named; all of them for a help that lists them; none
    // for the version.
    std::vector<Subcommand> subcommands;
    for (const Command& command : COMMANDS) {
        if (word ? (word == command.name || word == HELP) : asks_for_help) {
            subcommands.push_back(command.add(root, globals));
        }
    }
    // help is listed with the commands, but answered here: CLI11 would take
    // its topic for a command of its own.
    const std::string help =
        app.add_subcommand(std::string(HELP), "Show the help of domectl, or of one command")
            ->get_name();
    const std::string known = command_list();

    if (word == help) {
        const std::optional<std::string_view> topic = command_word(argc, argv, 2);
        const CLI::App* command =
            topic && topic != help ? find_command(app, std::string(*topic)) : &app;
        if (command == nullptr) {
            return refuse("unknown command '" + shown(*topic) + "'; the commands are " + known);
        }
        std::cout << command->get_formatter()->make_help(
            command, command == &app ? app.get_name() : app.get_name() + " " + command->get_name(),
            CLI::AppFormatMode::Normal);
        return EXIT_OK;
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& success) {
        return app.exit(success);
    } catch (const CLI::ParseError& error) {
        // A mistyped option first: CLI11 would lump it with the arguments
        // it left over, in no helpful order.
        if (const CLI::App* command = word ? find_command(app, std::string(*word)) : nullptr) {
            if (auto unknown = unknown_option(*command, {argv + 1, argv + argc})) {
                return refuse(*unknown);
            }
        }
        return refuse(error.what());
    }
    return run_subcommand(subcommands);
}

}  // namespace
}  // namespace domectl

int main(int argc, char** argv) {
    // Before anything opens a file: a closed standard stream would make the
    // next file opened take its place.
    domectl::open_missing_standard_streams();
#ifdef DOMECTL_ONVIF_PROGRAM
    domectl::DriverLibrary::look_from(domectl::domectl_folder_of_onvif_program());
#endif
    int status = domectl::main_with_arguments(argc, argv);
    try {
        domectl::flush_standard_output();
    } catch (const domectl::IoError& error) {
        // A command that failed has said why already.
        if (status == domectl::EXIT_OK) {
            std::cerr << "domectl: " << error.what() << '\n';
            status = domectl::EXIT_IO_FAILURE;
        }
    }
    return status;
}
