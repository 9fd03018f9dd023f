// SPDX-License-Identifier: Apache-2.0
// domectl info: what the driver announces to a host before any instance.

#include <iostream>
#include <memory>
#include <sstream>

#include "caps/capabilities_document.hpp"
#include "caps/panel_grid.hpp"
#include "cli/subcommands.hpp"
#include "errors.hpp"
#include "host/announced_line_settings.hpp"
#include "host/driver_library.hpp"

namespace domectl {

namespace {

// getline drops each line's newline and one is added back, so the last line ends in a newline even
// if the block's did not. An empty block stays empty.
std::string indent(const std::string& block, const std::string& prefix) {
    std::string out;
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);) {
        out += prefix + line + '\n';
    }
    return out;
}

int run_info(const GlobalOptions& globals) {
    const DriverLibrary driver(driver_library_path(globals));
    std::ostream& out = std::cout;

    out << "models\n";
    // The list is an array of strings ended by a null pointer. If the driver returns null instead,
    // only the heading is printed.
    if (const char* const* models = driver.getModelList(nullptr)) {
        for (; *models != nullptr; ++models) {
            out << "  " << *models << '\n';
        }
    }

    // The models are already written by now, so a failure here still leaves them in the output.
    const CapabilitiesDocument caps = announced_capabilities(driver);

    out << "\ncapabilities\n";
    out << "  presets    ";
    // With a parsed range its two ends are printed; otherwise the text in preset_range is shown as
    // it stands.
    if (caps.presets) {
        out << caps.presets->first << " to " << caps.presets->second << '\n';
    } else {
        out << caps.preset_range << '\n';
    }
    out << "  supports  ";
    for (const auto& [name, value] : caps.supports) {
        out << ' ' << name << '=' << value;
    }
    out << '\n';
    for (const DriverParameter& parameter : caps.parameters) {
        out << "  parameter  " << parameter.name << ", default " << parameter.default_value << '\n';
    }
    out << "  line       " << caps.interface_type << ", ";
    // Settings that cannot be parsed cost only this field: the reason is printed in their place
    // and the rest of the report goes on. Just CapabilitiesError is handled this way.
    try {
        out << describe(parse_line_settings(caps.interface_settings)) << '\n';
    } catch (const CapabilitiesError& error) {
        out << error.what() << '\n';
    }
    // Called with no buffer and a size of zero, since only whether the result is null matters
    // here.
    out << "  icon       " << (driver.getIcon(nullptr, 0, nullptr) == nullptr ? "none" : "given")
        << '\n';

    out << "\npanel, " << PANEL_CELL_PIXELS << "-pixel cells\n";
    out << indent(draw_panel(caps.elements), "  ");
    return EXIT_OK;
}

}  // namespace

Subcommand add_info_subcommand(CommandSetup& parent, const GlobalOptions& globals) {
    CommandSetup* app = parent.add_subcommand(
        "info", "Show the driver's models, its capabilities document and its control panel");
    // globals is captured by reference and read when the command runs, so it must outlive the
    // returned Subcommand.
    return {app, [&globals] { return run_info(globals); }};
}

}  // namespace domectl
