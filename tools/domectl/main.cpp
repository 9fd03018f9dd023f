// domectl: stands in for the host application. It loads the driver library
// by path, as a host does, shows what the driver announces, runs scripts of
// host requests and prints or sends the frames, and decodes captures.

#include <exception>
#include <iostream>
#include <vector>

#include "cli/subcommands.hpp"
#include "errors.hpp"

namespace domectl {

namespace {

int main_with_arguments(int argc, char** argv) {
    CLI::App app{"Stand-in host and bench tool for the SpeedDome Ultra driver.", "domectl"};
    app.require_subcommand(1);
    // Shared options may also follow the subcommand's name.
    app.fallthrough();
    GlobalOptions globals;
    app.add_option(
        "--library", globals.library,
        "The driver library to load (default: the one beside domectl, else the installed one)");

    const std::vector<Subcommand> subcommands = {
        add_info_subcommand(app, globals),        add_run_subcommand(app, globals),
        add_decode_subcommand(app, globals),      add_listen_subcommand(app, globals),
        add_interactive_subcommand(app, globals),
    };

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? EXIT_OK : EXIT_UNUSABLE_INPUT;
    }

    try {
        for (const Subcommand& subcommand : subcommands) {
            if (subcommand.app->parsed()) {
                return subcommand.run();
            }
        }
    } catch (const UsageError& error) {
        std::cerr << "domectl: " << error.what() << '\n';
        return EXIT_UNUSABLE_INPUT;
    } catch (const IoError& error) {
        std::cerr << "domectl: " << error.what() << '\n';
        return EXIT_IO_FAILURE;
    } catch (const std::exception& error) {
        std::cerr << "domectl: " << error.what() << '\n';
        return EXIT_IO_FAILURE;
    }
    return EXIT_UNUSABLE_INPUT;
}

}  // namespace
}  // namespace domectl

int main(int argc, char** argv) { return domectl::main_with_arguments(argc, argv); }
