// SPDX-License-Identifier: Apache-2.0
// The capabilities document as a host reads it, and the line settings.

#include <gtest/gtest.h>

#include "caps/capabilities_document.hpp"
#include "test_support/expected_table.hpp"

namespace domectl {
namespace {

// The driver's document, as it stands.
constexpr const char* DOCUMENT = speed_dome::testing::EXPECTED_CAPABILITIES;

// The values below repeat the document from the shared table by hand, so a change to the driver's
// document must be made here as well.
TEST(Capabilities, ReadsTheDriversDocument) {
    const CapabilitiesDocument caps = read_capabilities(DOCUMENT);
    EXPECT_EQ(caps.preset_range, "1-7");
    EXPECT_EQ(caps.presets, (std::pair{1, 7}));
    using Attributes = std::vector<std::pair<std::string, std::string>>;
    // The attributes are compared as a vector of pairs, so their order in the document counts as
    // well as their values.
    EXPECT_EQ(caps.supports, (Attributes{{"ptz", "1"}, {"focus", "manual"}, {"iris", "manual"}}));
    ASSERT_EQ(caps.parameters.size(), 1U);
    EXPECT_EQ(caps.parameters[0].name, "address");
    EXPECT_EQ(caps.parameters[0].default_value, "1");
    EXPECT_EQ(caps.interface_type, "RS485");
    EXPECT_EQ(caps.interface_settings, "4800,8N1");

    // A fatal check, since the loop below indexes all seven elements and would read past the end
    // of a shorter list.
    ASSERT_EQ(caps.elements.size(), 7U);
    struct Expected {
        const char* id;
        const char* icon;
        int x;
        int y;
        const char* label;
    };
    // The rows follow the order of the elements in the document, as the loop pairs them by index.
    // An empty label is what an element without one reads as.
    const Expected expected[] = {
        {"OPEN_CLOSE_MENU", "Menu", 0, 0, "Open/close menu"},
        {"OK", "OK", 32, 32, "OK"},
        {"NORTH", "AR1N", 32, 0, ""},
        {"SOUTH", "AR1S", 32, 64, ""},
        {"WEST", "AR1W", 0, 32, ""},
        {"EAST", "AR1E", 64, 32, ""},
        {"TOGGLE", "Stop", 0, 64, "Toggle"},
    };
    for (std::size_t i = 0; i < 7; ++i) {
        const PanelButton& element = caps.elements[i];
        EXPECT_EQ(element.type, "button");
        EXPECT_EQ(element.id, expected[i].id);
        EXPECT_EQ(element.icon, expected[i].icon);
        EXPECT_EQ(element.x, expected[i].x) << element.id;
        EXPECT_EQ(element.y, expected[i].y) << element.id;
        EXPECT_EQ(element.label, expected[i].label);
        // TOGGLE, at index 6, is the one button expected to have a checked state. False there
        // means present and off, which must stay distinct from nullopt for the other six.
        EXPECT_EQ(element.checked, i == 6 ? std::optional<bool>(false) : std::nullopt);
    }
}

// Each document must be refused with the exact message. The cases with a bad element also have no
// interface, yet expect the complaint about the element, so the missing line settings must be
// reported after the elements have been read.
TEST(Capabilities, RefusesADocumentAHostCannotUse) {
    struct Case {
        const char* document;
        const char* message;
    };
    const Case cases[] = {
        {"<caps>", "not well-formed XML at offset 6: <caps> is not closed"},
        {"<capabilities/>", "the root element is <capabilities>, expected <caps>"},
        {"<caps><presetRange>1-7</presetRange></caps>", "the document announces no line settings"},
        {"<caps><interface><type>RS485</type></interface></caps>",
         "<interface> lacks <type> or <settings>"},
        {"<caps><element pos='0,0'/></caps>", "a panel element has no id"},
        {"<caps><element id='A' pos='0'/></caps>",
         "panel element A has pos '0', expected 'x,y' with x and y from 0 to 1023"},
        {"<caps><element id='A' pos='-32,0'/></caps>",
         "panel element A has pos '-32,0', expected 'x,y' with x and y from 0 to 1023"},
        {"<caps><element id='A' pos='0,99999'/></caps>",
         "panel element A has pos '0,99999', expected 'x,y' with x and y from 0 to 1023"},
        {"<caps><element id='A' pos='0,0' checked='yes'/></caps>",
         "panel element A has checked='yes', expected 0 or 1"},
    };
    for (const Case& c : cases) {
        try {
            read_capabilities(c.document);
            // Reached only when nothing was thrown. Without it a document that is wrongly accepted
            // would pass unnoticed. An exception of another type is not caught here and fails the
            // test by itself.
            ADD_FAILURE() << "accepted: " << c.document;
        } catch (const CapabilitiesError& error) {
            // Wrapped in a string so that the texts are compared, not two pointers.
            EXPECT_EQ(std::string(error.what()), c.message) << c.document;
        }
    }
}

// The expected settings are in the order of the text: baud rate, data bits, parity, stop bits.
// "9600,7E2" thus reads as 9600, 7, 'E', 2. The description must also use the singular for one
// stop bit and the plural for two.
TEST(LineSettings, ParsesWhatTheInterfaceAnnounces) {
    struct Case {
        const char* text;
        LineSettings expected;
        const char* description;
    };
    const Case cases[] = {
        {"4800,8N1", {4800, 8, 'N', 1}, "4800 baud, 8 data bits, no parity, 1 stop bit"},
        {"9600,7E2", {9600, 7, 'E', 2}, "9600 baud, 7 data bits, even parity, 2 stop bits"},
        {"115200,5O1", {115200, 5, 'O', 1}, "115200 baud, 5 data bits, odd parity, 1 stop bit"},
    };
    for (const Case& c : cases) {
        const LineSettings settings = parse_line_settings(c.text);
        EXPECT_EQ(settings, c.expected) << c.text;
        EXPECT_EQ(describe(settings), c.description);
    }
}

// The shape of the text is judged before its values: "4800,8N1x" fails as a whole, while ",8N1"
// has the right shape and is refused for its empty baud rate. Parity letters must be upper case,
// so "8n1" is no parity.
TEST(LineSettings, RefusesWhatItCannotSetUp) {
    struct Case {
        const char* text;
        const char* why;
    };
    const Case cases[] = {
        {"", "expected BAUD,DPS such as 4800,8N1"},
        {"4800", "expected BAUD,DPS such as 4800,8N1"},
        {"4800,8N1x", "expected BAUD,DPS such as 4800,8N1"},
        {"4800 8N1", "expected BAUD,DPS such as 4800,8N1"},
        {",8N1", "the baud rate is not a positive number"},
        {"0,8N1", "the baud rate is not a positive number"},
        {"48o0,8N1", "the baud rate is not a positive number"},
        {"4800,9N1", "data bits must be 5 to 8"},
        {"4800,8X1", "parity must be N, E or O"},
        {"4800,8n1", "parity must be N, E or O"},
        {"4800,8N3", "stop bits must be 1 or 2"},
    };
    for (const Case& c : cases) {
        try {
            parse_line_settings(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const CapabilitiesError& error) {
            // The message quotes the refused text, empty or not, ahead of the reason, so each row
            // of the table holds the reason alone.
            EXPECT_EQ(std::string(error.what()),
                      "line settings '" + std::string(c.text) + "': " + c.why);
        }
    }
}

}  // namespace
}  // namespace domectl
