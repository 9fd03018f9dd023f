// SPDX-License-Identifier: Apache-2.0
#include "host/key_bindings.hpp"

#include "sensormatic_speed_dome_ultra.h"

namespace domectl {

namespace {

using F = Function;

// Each name stands at its enumerator's own number: function_name indexes the array by that number,
// and function_named turns a found index back into a Function. Two names swapped would still
// compile, as the assertion below checks only how many there are.
constexpr std::string_view FUNCTION_NAMES[] = {"steer", "speed",    "zoom",     "stop",  "focus",
                                               "iris",  "preset_a", "preset_b", "panel", "toggle",
                                               "limit", "help",     "dome",     "quit"};
// This counts from quit, so quit has to stay the last enumerator.
static_assert(std::size(FUNCTION_NAMES) == static_cast<std::size_t>(Function::quit) + 1);

// The rows stand in the order the key help prints them. A key belongs in one row only, because
// binding_of_key stops at the first match. Each row has room for ten keys, and the slots left over
// hold an empty key name. The digits row fills all ten: 0, 8 and 9 are bound too, and carry their
// own value although the label names 1 to 7.
constexpr KeyBinding BINDINGS[] = {
    {"arrows",
     F::steer,
     "pan and tilt at the current speed; against the motion: stop that axis",
     {{{"ArrowLeft", -1, "pan"},
       {"ArrowRight", 1, "pan"},
       {"ArrowUp", 1, "tilt"},
       {"ArrowDown", -1, "tilt"}}}},
    {"[ ]", F::speed, "speed down, up (1000 to 10000, in steps of 1000)", {{{"[", -1}, {"]", 1}}}},
    {"+ -",
     F::zoom,
     "zoom in, out (= works as +); against the zoom: stop it",
     {{{"+", 1}, {"=", 1}, {"-", -1}}}},
    {"space", F::stop, "stop everything: pan, tilt, zoom, focus, iris", {{{" "}}}},
    {"f F", F::focus, "focus minus, plus", {{{"f", -1}, {"F", 1}}}},
    {"i I", F::iris, "iris minus, plus", {{{"i", -1}, {"I", 1}}}},
    {"1 to 7",
     F::preset_a,
     "preset N of table A",
     {{{"0", 0},
       {"1", 1},
       {"2", 2},
       {"3", 3},
       {"4", 4},
       {"5", 5},
       {"6", 6},
       {"7", 7},
       {"8", 8},
       {"9", 9}}}},
    {"p then 1-7", F::preset_b, "preset N of table B", {{{"p", 0}}}},
    {"m o",
     F::panel,
     "panel:",
     {{{"m", 0, SPEED_DOME_ELEMENT_OPEN_CLOSE_MENU}, {"o", 0, SPEED_DOME_ELEMENT_OK}}}},
    {"h j k l",
     F::panel,
     "panel:",
     {{{"h", 0, SPEED_DOME_ELEMENT_WEST},
       {"j", 0, SPEED_DOME_ELEMENT_SOUTH},
       {"k", 0, SPEED_DOME_ELEMENT_NORTH},
       {"l", 0, SPEED_DOME_ELEMENT_EAST}}}},
    {"t", F::toggle, "panel: TOGGLE (north and south keys zoom while it is on)", {{{"t"}}}},
    {"s",
     F::limit,
     "joystick speed limit: full deflection at the current speed, or the top",
     {{{"s"}}}},
    {"?", F::help, "these keys", {{{"?"}}}},
    {"Tab S-Tab",
     F::dome,
     "the next, the previous dome of --address (stops the one left)",
     {{{"Tab", 1}, {"Shift+Tab", -1}}},
     true},
    {"q, Ctrl-C", F::quit, "stop everything and quit", {{{"q"}, {"\x03"}, {"\x04"}}}, true},
};

}  // namespace

// The index is not checked, so function must be one of the enumerators.
std::string_view function_name(Function function) {
    return FUNCTION_NAMES[static_cast<std::size_t>(function)];
}

// The match is exact, case included. "limit" is found at index 10, which is Function::limit.
std::optional<Function> function_named(std::string_view name) {
    for (std::size_t i = 0; i < std::size(FUNCTION_NAMES); ++i) {
        if (FUNCTION_NAMES[i] == name) {
            return static_cast<Function>(i);
        }
    }
    return std::nullopt;
}

std::span<const std::string_view> function_names() { return FUNCTION_NAMES; }

std::span<const KeyBinding> key_bindings() { return BINDINGS; }

// The pointers handed back lead into the constant table, so they stay valid as long as the program
// runs.
std::optional<KeyLookup> binding_of_key(std::string_view key) {
    for (const KeyBinding& binding : BINDINGS) {
        for (const BoundKey& bound : binding.keys) {
            // Without the test for an empty key, an empty name would match the first unused slot,
            // which is in the arrows row.
            if (!bound.key.empty() && bound.key == key) {
                return KeyLookup{&binding, &bound};
            }
        }
    }
    return std::nullopt;
}

std::string key_help_line(const KeyBinding& binding) {
    // The label column is as wide as the widest label and two spaces.
    constexpr std::size_t LABEL_WIDTH = 12;
    std::string line(binding.label);
    // resize cuts as well as pads: a label of more than 12 characters would lose its end.
    line.resize(LABEL_WIDTH, ' ');
    line += binding.help;
    // A panel row's help text ends in a colon, and its elements follow in key order, a space
    // before the first and a comma before each later one. Unused slots have no target and add
    // nothing.
    if (binding.function == Function::panel) {
        std::string_view separator = " ";
        for (const BoundKey& bound : binding.keys) {
            if (!bound.target.empty()) {
                line += separator;
                line += bound.target;
                separator = ", ";
            }
        }
    }
    return line;
}

std::string key_help() {
    std::string help;
    for (const KeyBinding& binding : BINDINGS) {
        help += key_help_line(binding) + '\n';
    }
    return help;
}

}  // namespace domectl
