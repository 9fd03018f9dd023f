// SPDX-License-Identifier: Apache-2.0
#pragma once
// The driver's capabilities document, read into what a host acts on.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/line_settings.hpp"

namespace domectl {

class CapabilitiesError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A button of the control panel as the document's element announces it
// (the driver itself knows the panel's elements only by their ids).
struct PanelButton {
    std::string type;
    std::string id;
    std::string icon;
    std::string label;
    int x = 0;
    int y = 0;
    // Only elements that carry a checked attribute have a checked state.
    std::optional<bool> checked;
};

struct DriverParameter {
    std::string name;
    std::string default_value;
};

struct CapabilitiesDocument {
    // "1-7" as written; first and last when it has that form.
    std::string preset_range;
    std::optional<std::pair<int, int>> presets;
    std::vector<std::pair<std::string, std::string>> supports;
    std::vector<DriverParameter> parameters;
    std::vector<PanelButton> elements;
    std::string interface_type;
    std::string interface_settings;
};

// Throws CapabilitiesError for a document that is not well formed or lacks
// what a host needs (the interface settings; each element's id and pos).
CapabilitiesDocument read_capabilities(std::string_view xml);

// The interface element's settings, "4800,8N1". Throws CapabilitiesError naming what is wrong.
LineSettings parse_line_settings(std::string_view settings);

// "4800 baud, 8 data bits, no parity, 1 stop bit"
std::string describe(const LineSettings& settings);

}  // namespace domectl
