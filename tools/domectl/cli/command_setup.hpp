// SPDX-License-Identifier: Apache-2.0
#pragma once
// What a command file needs of the command line, without CLI11: its options
// and flags, how they go together, its help's footer. Only
// command_setup.cpp and main.cpp include CLI11, which costs seconds of
// compile in every file that does.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace domectl {

// One option of a command, to tie to others. Each call returns the option
// again, so they chain.
class CommandOption {
  public:
    explicit CommandOption(CLI::Option* option) : option_(option) {}

    // Given together with other, the command line is refused.
    CommandOption* excludes(const CommandOption* other);
    // Only with other.
    CommandOption* needs(const CommandOption* other);
    // The value's name in the help: "N", "LINE".
    CommandOption* type_name(const std::string& name);
    // The value may be left out: "--pty" or "--pty LINK".
    CommandOption* value_optional();
    // May be given more than once: an option function takes each value.
    CommandOption* repeatable();
    // Whether the command line had it, once parsed.
    bool given() const;

  private:
    CLI::Option* option_;
};

// A command's (or domectl's own) part of the command line.
class CommandSetup {
  public:
    explicit CommandSetup(CLI::App& app) : app_(&app) {}
    CommandSetup(const CommandSetup&) = delete;
    CommandSetup& operator=(const CommandSetup&) = delete;
    ~CommandSetup();

    CommandSetup* add_subcommand(const std::string& name, const std::string& description);
    // A name that starts with "--" is an option, any other a positional.
    CommandOption* add_option(const std::string& name, std::string& into, const std::string& help);
    CommandOption* add_option(const std::string& name, std::optional<std::string>& into,
                              const std::string& help);
    // The value goes to take, which throws UsageError saying what was
    // expected; the command line is refused with that reason, after the
    // option's name ("--address: expected a dome address from 0 to 255").
    CommandOption* add_option_function(const std::string& name,
                                       std::function<void(const std::string&)> take,
                                       const std::string& help);
    CommandOption* add_flag(const std::string& name, bool& into, const std::string& help);
    void footer(const std::string& text);

    // Whether the command line chose this command, once parsed.
    bool parsed() const;
    CLI::App& app() const { return *app_; }

  private:
    CommandOption* kept(CLI::Option* option);

    CLI::App* app_;
    std::deque<CommandOption> options_;
    std::deque<std::unique_ptr<CommandSetup>> subcommands_;
};

// The first of the arguments that looks like an option and is none of the
// command's or domectl's, named with the nearest known one:
// "unknown option '--adress' of run; did you mean --address?". None when
// every such argument is known.
std::optional<std::string> unknown_option(const CLI::App& command,
                                          const std::vector<std::string_view>& arguments);

}  // namespace domectl
