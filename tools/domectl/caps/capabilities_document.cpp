// SPDX-License-Identifier: Apache-2.0
#include "caps/capabilities_document.hpp"

#include <charconv>

#include "caps/xml.hpp"

namespace domectl {

namespace {

// Turns the driver's capabilities XML into plain structures and reports what it cannot accept as
// CapabilitiesError. read_capabilities parses the text into a tree and walks the root's direct
// children, sorting each by name into the document; panel elements go through read_element, which
// checks id, position and checked state. The line settings are kept there as text, and
// parse_line_settings turns such text into numbers that describe puts into words. The functions
// share no state, and the first error ends the reading.
constexpr int POS_LIMIT = 1023;

// Accepts a number only if it fills the whole text, so "7 " and "7x" are refused, as are an empty
// text and a value too large for int. std::from_chars skips no spaces and takes no plus sign, but
// "-3" is read as -3, so callers check the range themselves.
std::optional<int> parse_number(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Makes a missing attribute and an empty one look the same, so id='' is refused below just like no
// id at all.
std::string attribute_or_empty(const XmlElement& element, std::string_view name) {
    const std::string* value = element.attribute(name);
    return value == nullptr ? std::string() : *value;
}

PanelButton read_element(const XmlElement& xml) {
    PanelButton element;
    element.type = attribute_or_empty(xml, "type");
    element.id = attribute_or_empty(xml, "id");
    element.icon = attribute_or_empty(xml, "icon");
    element.label = attribute_or_empty(xml, "label");
    // Checked before the position and the checked state because their error messages name the
    // element by its id.
    if (element.id.empty()) {
        throw CapabilitiesError("a panel element has no id");
    }
    const std::string pos = attribute_or_empty(xml, "pos");
    const std::size_t comma = pos.find(',');
    std::optional<int> x;
    std::optional<int> y;
    // "32,64" gives x 32 and y 64. Without a comma both stay empty, and "1,2,3" leaves "2,3" for
    // y, which is no number; the range check below then refuses either form.
    if (comma != std::string::npos) {
        x = parse_number(std::string_view(pos).substr(0, comma));
        y = parse_number(std::string_view(pos).substr(comma + 1));
    }
    // A panel is a few buttons; a far-off pos is a mistake, not a big panel.
    if (!x || !y || *x < 0 || *y < 0 || *x > POS_LIMIT || *y > POS_LIMIT) {
        throw CapabilitiesError("panel element " + element.id + " has pos '" + pos +
                                "', expected 'x,y' with x and y from 0 to " +
                                std::to_string(POS_LIMIT));
    }
    element.x = *x;
    element.y = *y;
    // An absent attribute leaves checked unset, which is a third state beside true and false: the
    // element cannot be checked at all.
    if (const std::string* checked = xml.attribute("checked")) {
        if (*checked != "0" && *checked != "1") {
            throw CapabilitiesError("panel element " + element.id + " has checked='" + *checked +
                                    "', expected 0 or 1");
        }
        element.checked = *checked == "1";
    }
    return element;
}

}  // namespace

CapabilitiesDocument read_capabilities(std::string_view text) {
    XmlElement root;
    try {
        // The XML error is rethrown as CapabilitiesError, so a caller has one type to catch for
        // bad syntax and bad content alike.
        root = parse_xml(text);
    } catch (const XmlError& error) {
        throw CapabilitiesError(std::string("not well-formed XML ") + error.what());
    }
    if (root.name != "caps") {
        throw CapabilitiesError("the root element is <" + root.name + ">, expected <caps>");
    }

    CapabilitiesDocument document;
    // Children may come in any order. Supports, parameters and elements add up when repeated,
    // while a later presetRange text or interface replaces the earlier one.
    for (const XmlElement& child : root.children) {
        if (child.name == "presetRange") {
            document.preset_range = child.text;
            const std::size_t dash = child.text.find('-');
            // The raw text is kept whatever its form; the pair is set only when both sides of the
            // first dash are numbers. "1-7" gives 1 and 7, but "-1-7" has nothing before its first
            // dash and sets no pair.
            if (dash != std::string::npos) {
                auto first = parse_number(std::string_view(child.text).substr(0, dash));
                auto last = parse_number(std::string_view(child.text).substr(dash + 1));
                if (first && last) {
                    document.presets = std::pair{*first, *last};
                }
            }
        } else if (child.name == "supports") {
            // The attributes of all supports elements end up in one flat list of name and value
            // pairs.
            document.supports.insert(document.supports.end(), child.attributes.begin(),
                                     child.attributes.end());
        } else if (child.name == "parameter") {
            document.parameters.push_back({attribute_or_empty(child, "name"), child.text});
        } else if (child.name == "element") {
            document.elements.push_back(read_element(child));
        } else if (child.name == "interface") {
            const XmlElement* type = child.child("type");
            const XmlElement* settings = child.child("settings");
            if (type == nullptr || settings == nullptr) {
                throw CapabilitiesError("<interface> lacks <type> or <settings>");
            }
            document.interface_type = type->text;
            document.interface_settings = settings->text;
        }
        // Elements a host does not know are left alone, as hosts do.
    }
    // Tested after the loop, so it covers both a document without an interface element and one
    // whose settings are empty.
    if (document.interface_settings.empty()) {
        throw CapabilitiesError("the document announces no line settings");
    }
    return document;
}

LineSettings parse_line_settings(std::string_view text) {
    // Builds the error and leaves the throw to the caller, so each check below visibly ends at its
    // throw.
    auto fail = [text](const std::string& why) -> CapabilitiesError {
        return CapabilitiesError("line settings '" + std::string(text) + "': " + why);
    };
    const std::size_t comma = text.find(',');
    // Exactly three characters must follow the comma: in "4800,8N1" it is at 4 and the size is 8.
    // This keeps the three index reads below in range. The npos test has to come first, since npos
    // + 4 wraps to 3 and a text such as "8N1" would otherwise pass.
    if (comma == std::string_view::npos || text.size() != comma + 4) {
        throw fail("expected BAUD,DPS such as 4800,8N1");
    }
    LineSettings settings;
    const std::string_view baud = text.substr(0, comma);
    const auto [end, error] =
        std::from_chars(baud.data(), baud.data() + baud.size(), settings.baud);
    // The number must reach up to the comma, so "4800x,8N1" is refused rather than read as 4800.
    if (baud.empty() || error != std::errc() || end != baud.data() + baud.size() ||
        settings.baud == 0) {
        throw fail("the baud rate is not a positive number");
    }
    const char data = text[comma + 1];
    const char parity = text[comma + 2];
    const char stop = text[comma + 3];
    if (data < '5' || data > '8') {
        throw fail("data bits must be 5 to 8");
    }
    if (parity != 'N' && parity != 'E' && parity != 'O') {
        throw fail("parity must be N, E or O");
    }
    if (stop != '1' && stop != '2') {
        throw fail("stop bits must be 1 or 2");
    }
    // The range checks above make these digit subtractions valid: '8' - '0' is 8.
    settings.data_bits = data - '0';
    settings.parity = parity;
    settings.stop_bits = stop - '0';
    return settings;
}

std::string describe(const LineSettings& settings) {
    // Any parity other than 'E' or 'O' reads as "no parity"; values from parse_line_settings can
    // then only be 'N'.
    const char* parity = settings.parity == 'E'   ? "even parity"
                         : settings.parity == 'O' ? "odd parity"
                                                  : "no parity";
    return std::to_string(settings.baud) + " baud, " + std::to_string(settings.data_bits) +
           " data bits, " + parity + ", " + std::to_string(settings.stop_bits) + " stop bit" +
           (settings.stop_bits == 1 ? "" : "s");
}

}  // namespace domectl
