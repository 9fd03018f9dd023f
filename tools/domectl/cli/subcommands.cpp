// SPDX-License-Identifier: Apache-2.0
#include "cli/subcommands.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <vector>

#include "errors.hpp"
#include "host/driver_library.hpp"

namespace domectl {

namespace {

// Finds the first mistyped option among a command's arguments and words the message for it.
// unknown_option collects the names known to the command and its parent, dashes included, and
// checks the arguments against them in order. For the first one not found, edit_distance ranks the
// known names, and the nearest is suggested if it is close enough. driver_library_path stands
// apart and settles which driver library to load.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    // Turning an empty text into the first j characters of b takes j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // One row is enough for the whole table: diagonal keeps the previous row's value at j - 1,
        // which row[j - 1] no longer holds.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// "-5000" is a number, not an option.
bool looks_like_option(std::string_view argument) {
    // A lone "-" is no option either. The cast is needed because isdigit is undefined for negative
    // char values.
    return argument.size() > 1 && argument[0] == '-' &&
           std::isdigit(static_cast<unsigned char>(argument[1])) == 0;
}

// CLI11 gives the names without dashes; they are added so that names compare directly with what
// was typed.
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
    // default_path() throws IoError when it finds no library, so it is asked only if none was
    // named.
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
        // What follows "--" is positional, even if it starts with a dash.
        if (argument == "--") {
            break;
        }
        // "--adress=5" is looked up as "--adress"; without '=' the whole argument is the name.
        const std::string_view name = argument.substr(0, argument.find('='));
        if (!looks_like_option(argument) ||
            std::find(known.begin(), known.end(), name) != known.end()) {
            continue;
        }
        std::string message = "unknown option '" + shown(name) + "' of " + command.get_name();
        std::size_t best = std::numeric_limits<std::size_t>::max();
        std::string nearest;
        for (const std::string& candidate : known) {
            const std::size_t distance = edit_distance(name, candidate);
            // On a tie the earlier name stays, so the command's own options go before its
            // parent's.
            if (distance < best) {
                best = distance;
                nearest = candidate;
            }
        }
        // Only a near miss is worth suggesting.
        if (!nearest.empty() && best * 3 <= name.size()) {
            // "--adress" is one edit from "--address", and 1 * 3 <= 8. An unknown "-x" gets no
            // suggestion, since even one edit is too many for two characters.
            message += "; did you mean " + nearest + "?";
        }
        return message;
    }
    return std::nullopt;
}

}  // namespace domectl
