// SPDX-License-Identifier: Apache-2.0
#include "cli/subcommands.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "errors.hpp"
#include "host/driver_library.hpp"
#include "host/nearest_word.hpp"

namespace domectl {

namespace {

// "-5000" is a number, not an option.
bool looks_like_option(std::string_view argument) {
    return argument.size() > 1 && argument[0] == '-' &&
           std::isdigit(static_cast<unsigned char>(argument[1])) == 0;
}

void add_names(const CLI::App& app, std::vector<std::string>& names) {
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            names.push_back("--" + name);
        }
        for (const std::string& name : option->get_snames()) {
            names.push_back("-" + name);
        }
    }
}

}  // namespace

std::string driver_library_path(const GlobalOptions& globals) {
    return globals.library.empty() ? DriverLibrary::default_path() : globals.library;
}

std::optional<std::string> unknown_option(const CLI::App& command,
                                          const std::vector<std::string_view>& arguments) {
    std::vector<std::string> known;
    add_names(command, known);
    if (command.get_parent() != nullptr) {
        add_names(*command.get_parent(), known);
    }
    for (const std::string_view argument : arguments) {
        if (argument == "--") {
            break;
        }
        const std::string_view name = argument.substr(0, argument.find('='));
        if (!looks_like_option(argument) ||
            std::find(known.begin(), known.end(), name) != known.end()) {
            continue;
        }
        std::string message = "unknown option '" + shown(name) + "' of " + command.get_name();
        if (const auto nearest = nearest_word(name, known)) {
            message += "; did you mean " + *nearest + "?";
        }
        return message;
    }
    return std::nullopt;
}

}  // namespace domectl
