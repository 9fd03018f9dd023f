// SPDX-License-Identifier: Apache-2.0
#pragma once
// The keys of the bench, written once: `domectl interactive` follows this
// table, prints it as its key help, and `serve` hands it to the page as
// data. The functions are also what joystick and gamepad buttons are bound
// to, on the console and on the page alike.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace domectl {

enum class Function {
    steer,     // value -1 or 1 along the axis named by target ("pan", "tilt")
    speed,     // value -1 or 1: one speed step down or up
    zoom,      // value -1 or 1
    stop,      // everything set moving comes to rest
    focus,     // value -1 or 1
    iris,      // value -1 or 1
    preset_a,  // value: the preset
    preset_b,  // value: the preset; 0 waits for the next digit key to name it
    panel,     // target: the panel element clicked
    toggle,    // the panel's TOGGLE, checked and unchecked
    limit,     // the stick's full deflection is the current speed, or the top speed
    help,      // the key help
    dome,      // value 1: the next dome, -1: the one before
    quit,
};

// "preset_a"; the names the page and mapping files use.
std::string_view function_name(Function function);
std::optional<Function> function_named(std::string_view name);
// Every name, in the order of Function: the one list of keys and mappings.
std::span<const std::string_view> function_names();

struct BoundKey {
    // As a browser names the key: "f", " ", "ArrowLeft", "Tab", "Shift+Tab".
    std::string_view key;
    std::int32_t value = 0;
    std::string_view target = {};
};

struct KeyBinding {
    // As the help shows the keys: "f F", "arrows".
    std::string_view label;
    Function function;
    std::string_view help;
    std::array<BoundKey, 10> keys = {};
    // Keys a browser keeps for itself (Tab) or that mean nothing on a page.
    bool console_only = false;
};

std::span<const KeyBinding> key_bindings();

struct KeyLookup {
    const KeyBinding* binding;
    const BoundKey* key;
};

// The row and the key of the table a key name is bound in; none when
// nothing is bound to it.
std::optional<KeyLookup> binding_of_key(std::string_view key);

// The binding's line of the key help: "f F         focus minus, plus".
std::string key_help_line(const KeyBinding& binding);

// The keys, one per line, for `?`.
std::string key_help();

}  // namespace domectl
