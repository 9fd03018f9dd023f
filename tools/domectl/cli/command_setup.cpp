// SPDX-License-Identifier: Apache-2.0
#include "cli/command_setup.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>

#include "errors.hpp"
#include "host/nearest_word.hpp"

namespace domectl {

namespace {

// "-5000" is a number, not an option.
bool looks_like_option(std::string_view argument) {
    // A lone "-" is too short to count, and the size check also keeps argument[1] in range. The
    // cast is needed because isdigit is undefined for a negative char.
    return argument.size() > 1 && argument[0] == '-' &&
           std::isdigit(static_cast<unsigned char>(argument[1])) == 0;
}

// CLI11 hands out names without their dashes, so they are put back here and unknown_option() can
// compare the entries with what was typed. A positional has neither long nor short names and adds
// nothing.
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

CommandOption* CommandOption::excludes(const CommandOption* other) {
    option_->excludes(other->option_);
    return this;
}

CommandOption* CommandOption::needs(const CommandOption* other) {
    option_->needs(other->option_);
    return this;
}

CommandOption* CommandOption::type_name(const std::string& name) {
    option_->type_name(name);
    return this;
}

CommandOption* CommandOption::value_optional() {
    // Zero or one value: the option is accepted bare, and a second value is not taken as its own.
    option_->expected(0, 1);
    return this;
}

CommandOption* CommandOption::repeatable() {
    // TakeAll keeps every value instead of refusing the repeat, and trigger_on_parse runs the
    // option's callback at each occurrence rather than once at the end of parsing.
    option_->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->trigger_on_parse();
    return this;
}

bool CommandOption::given() const { return option_->count() > 0; }

CommandSetup::~CommandSetup() = default;

// Callers keep the returned pointer, so options_ is a deque: emplace_back at its end leaves
// earlier elements where they are, while a vector could move them and leave those pointers
// dangling. The pointer is good for as long as this CommandSetup lives.
CommandOption* CommandSetup::kept(CLI::Option* option) {
    options_.emplace_back(option);
    return &options_.back();
}

CommandSetup* CommandSetup::add_subcommand(const std::string& name,
                                           const std::string& description) {
    // CLI11 owns the new App and the wrapper only points at it. The wrapper is owned here, so the
    // returned pointer must not be deleted and ends with its parent.
    subcommands_.push_back(
        std::make_unique<CommandSetup>(*app_->add_subcommand(name, description)));
    return subcommands_.back().get();
}

CommandOption* CommandSetup::add_option(const std::string& name, std::string& into,
                                        const std::string& help) {
    return kept(app_->add_option(name, into, help));
}

CommandOption* CommandSetup::add_option(const std::string& name, std::optional<std::string>& into,
                                        const std::string& help) {
    // CLI11 keeps a reference to into and writes it during parsing, so the variable must live
    // until then. Left out, the option leaves it untouched, which for an optional that starts
    // empty means no value.
    return kept(app_->add_option(name, into, help));
}

CommandOption* CommandSetup::add_option_function(const std::string& name,
                                                 std::function<void(const std::string&)> take,
                                                 const std::string& help) {
    // CLI11 stores this lambda and calls it while parsing, long after this function has returned,
    // so name is copied and take is moved into it.
    return kept(app_->add_option_function<std::string>(
        name,
        [name, take = std::move(take)](const std::string& text) {
            try {
                take(text);
            } catch (const UsageError& error) {
                // UsageError is turned into CLI11's own error type so that it takes the same path
                // as any other parse failure. Other exceptions pass through unchanged.
                throw CLI::ValidationError(name, error.what());
            }
        },
        help));
}

CommandOption* CommandSetup::add_flag(const std::string& name, bool& into,
                                      const std::string& help) {
    return kept(app_->add_flag(name, into, help));
}

void CommandSetup::footer(const std::string& text) { app_->footer(text); }

bool CommandSetup::parsed() const { return app_->parsed(); }

std::optional<std::string> unknown_option(const CLI::App& command,
                                          const std::vector<std::string_view>& arguments) {
    std::vector<std::string> known;
    add_names(command, known);
    // Only one level up is searched, so the parent's options are accepted after the subcommand's
    // name as well.
    if (command.get_parent() != nullptr) {
        add_names(*command.get_parent(), known);
    }
    for (const std::string_view argument : arguments) {
        // By convention everything after a bare "--" is positional, even when it starts with a
        // dash.
        if (argument == "--") {
            break;
        }
        // "--address=5" is looked up as "--address". Without an "=" find returns npos and substr
        // keeps the whole argument.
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
