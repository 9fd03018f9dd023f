// SPDX-License-Identifier: Apache-2.0
#include "host/keyboard_control.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "sensormatic_speed_dome_ultra.h"

namespace domectl {

namespace {

constexpr std::uint8_t ESCAPE = 0x1B;

std::int32_t sign_of(std::int32_t value) { return (value > 0) - (value < 0); }

}  // namespace

std::vector<Key> KeyReader::feed(std::span<const std::uint8_t> bytes) {
    std::vector<Key> keys;
    for (std::uint8_t byte : bytes) {
        switch (state_) {
        case State::plain:
            if (byte == ESCAPE) {
                state_ = State::escape;
            } else {
                keys.push_back({KeyKind::character, static_cast<char>(byte)});
            }
            break;
        case State::escape:
            if (byte == '[' || byte == 'O') {
                state_ = State::sequence;
            } else if (byte != ESCAPE) {
                // A lone ESC means nothing here; the key after it counts.
                state_ = State::plain;
                keys.push_back({KeyKind::character, static_cast<char>(byte)});
            }
            break;
        case State::sequence:
            // Parameters and intermediates (ESC [ 1 ; 5 A) until the final byte.
            if (byte >= 0x40 && byte <= 0x7E) {
                state_ = State::plain;
                switch (byte) {
                case 'A':
                    keys.push_back({KeyKind::up, 0});
                    break;
                case 'B':
                    keys.push_back({KeyKind::down, 0});
                    break;
                case 'C':
                    keys.push_back({KeyKind::right, 0});
                    break;
                case 'D':
                    keys.push_back({KeyKind::left, 0});
                    break;
                case 'Z':
                    keys.push_back({KeyKind::back_tab, 0});
                    break;
                default:
                    break;
                }
            } else if (byte < 0x20 || byte > 0x3F) {
                // Not a sequence after all; drop it rather than act on noise.
                state_ = byte == ESCAPE ? State::escape : State::plain;
            }
            break;
        }
    }
    return keys;
}

Request KeyboardControl::move_request() const {
    return make_request(RequestKind::move, demand_.pan, demand_.tilt, demand_.zoom);
}

struct KeyboardControl::Binding {
    // As the help shows them: "f F", "arrows".
    std::string_view label;
    std::string_view meaning;
    // The characters bound; the arrows are bound when arrows is set.
    std::string_view characters;
    KeyOutcome (KeyboardControl::*action)(const Key& key);
    // For each of the characters, the panel element it clicks; the help
    // names them after the meaning.
    std::array<std::string_view, 4> elements = {};
    bool arrows = false;
};

std::span<const KeyboardControl::Binding> KeyboardControl::bindings() {
    using K = KeyboardControl;
    static constexpr Binding BINDINGS[] = {
        {"arrows",
         "pan and tilt at the current speed; against the motion: stop that axis",
         "",
         &K::steer,
         {},
         true},
        {"[ ]", "speed down, up (1000 to 10000, in steps of 1000)", "[]", &K::step_speed},
        {"+ -", "zoom in, out (= works as +); against the zoom: stop it", "+-=", &K::zoom},
        {"space", "stop everything: pan, tilt, zoom, focus, iris", " ", &K::stop},
        {"f F", "focus minus, plus", "fF", &K::focus},
        {"i I", "iris minus, plus", "iI", &K::iris},
        {"1 to 7", "preset N of table A", "0123456789", &K::preset_of_table_a},
        {"p then 1-7", "preset N of table B", "p", &K::start_table_b_preset},
        {"m o",
         "panel:",
         "mo",
         &K::click,
         {SPEED_DOME_ELEMENT_OPEN_CLOSE_MENU, SPEED_DOME_ELEMENT_OK}},
        {"h j k l",
         "panel:",
         "hjkl",
         &K::click,
         {SPEED_DOME_ELEMENT_WEST, SPEED_DOME_ELEMENT_SOUTH, SPEED_DOME_ELEMENT_NORTH,
          SPEED_DOME_ELEMENT_EAST}},
        {"t", "panel: TOGGLE (north and south keys zoom while it is on)", "t", &K::toggle},
        {"?", "these keys", "?", &K::help},
        {"Tab S-Tab", "the next, the previous dome of --address (stops the one left)", "\t",
         &K::switch_dome},
        {"q, Ctrl-C", "stop everything and quit", "q\x03\x04", &K::quit},
    };
    return BINDINGS;
}

KeyOutcome KeyboardControl::arrow(std::int32_t& axis, std::int32_t sign) {
    // Against the way the axis moves, an arrow lets go of it, as a stick
    // brought back to the middle; otherwise it moves at the current speed.
    axis = sign_of(axis) == -sign ? 0 : sign * speed_;
    return {{move_request()}, false, false, {}};
}

KeyOutcome KeyboardControl::steer(const Key& key) {
    switch (key.kind) {
    case KeyKind::left:
        return arrow(demand_.pan, -1);
    case KeyKind::right:
        return arrow(demand_.pan, 1);
    case KeyKind::up:
        return arrow(demand_.tilt, 1);
    case KeyKind::down:
        return arrow(demand_.tilt, -1);
    case KeyKind::character:
    case KeyKind::back_tab:
        break;
    }
    return {};
}

KeyOutcome KeyboardControl::step_speed(const Key& key) {
    speed_ = std::clamp(speed_ + (key.character == '[' ? -SPEED_STEP : SPEED_STEP), SPEED_LOWEST,
                        SPEED_HIGHEST);
    KeyOutcome outcome;
    outcome.note = "speed " + std::to_string(speed_);
    // A moving axis takes the new speed at once.
    if (demand_.pan != 0 || demand_.tilt != 0) {
        demand_.pan = sign_of(demand_.pan) * speed_;
        demand_.tilt = sign_of(demand_.tilt) * speed_;
        outcome.requests.push_back(move_request());
    }
    return outcome;
}

KeyOutcome KeyboardControl::zoom(const Key& key) {
    const std::int32_t sign = key.character == '-' ? -1 : 1;
    demand_.zoom = demand_.zoom == -sign ? 0 : sign;
    return {{move_request()}, false, false, {}};
}

KeyOutcome KeyboardControl::stop(const Key& /*key*/) {
    return {stop_everything(), false, false, {}};
}

KeyOutcome KeyboardControl::focus(const Key& key) {
    focus_moving_ = true;
    return {{make_request(RequestKind::focus, key.character == 'F' ? 1 : -1)}, false, false, {}};
}

KeyOutcome KeyboardControl::iris(const Key& key) {
    iris_moving_ = true;
    return {{make_request(RequestKind::iris, key.character == 'I' ? 1 : -1)}, false, false, {}};
}

KeyOutcome KeyboardControl::preset_of_table_a(const Key& key) {
    return {{make_request(RequestKind::preset_a, key.character - '0')}, false, false, {}};
}

KeyOutcome KeyboardControl::start_table_b_preset(const Key& /*key*/) {
    preset_prefix_ = true;
    return {{}, false, false, "preset of table B: press 1 to 7"};
}

KeyOutcome KeyboardControl::click(const Key& key) {
    const Binding& binding = *binding_of(key);
    const std::string id(binding.elements[binding.characters.find(key.character)]);
    // A click: the host reports the press and the release.
    return {{make_element_request(RequestKind::press, id),
             make_element_request(RequestKind::release, id)},
            false,
            false,
            {}};
}

KeyOutcome KeyboardControl::toggle(const Key& /*key*/) {
    // The panel's checkable button: pressed when checked, released when not.
    zoom_mode_ = !zoom_mode_;
    return {{make_element_request(zoom_mode_ ? RequestKind::press : RequestKind::release,
                                  SPEED_DOME_ELEMENT_TOGGLE)},
            false,
            false,
            {}};
}

KeyOutcome KeyboardControl::help(const Key& /*key*/) { return {{}, false, true, {}}; }

KeyOutcome KeyboardControl::quit(const Key& /*key*/) { return {{}, true, false, {}}; }

KeyOutcome KeyboardControl::switch_dome(const Key& key) {
    KeyOutcome outcome;
    outcome.switch_dome = key.kind == KeyKind::back_tab ? -1 : 1;
    return outcome;
}

std::vector<Request> KeyboardControl::stop_everything() {
    std::vector<Request> requests;
    demand_ = {};
    requests.push_back(move_request());
    if (focus_moving_) {
        requests.push_back(make_request(RequestKind::focus, 0));
        focus_moving_ = false;
    }
    if (iris_moving_) {
        requests.push_back(make_request(RequestKind::iris, 0));
        iris_moving_ = false;
    }
    return requests;
}

const KeyboardControl::Binding* KeyboardControl::binding_of(const Key& key) {
    for (const Binding& binding : bindings()) {
        // Shift-Tab goes with Tab.
        const bool bound = key.kind == KeyKind::character
                               ? binding.characters.find(key.character) != std::string_view::npos
                           : key.kind == KeyKind::back_tab
                               ? binding.characters.find('\t') != std::string_view::npos
                               : binding.arrows;
        if (bound) {
            return &binding;
        }
    }
    return nullptr;
}

KeyOutcome KeyboardControl::handle(const Key& key) {
    const Binding* binding = binding_of(key);
    // The prefix holds for one key: a preset key sends that preset of table
    // B, the prefix again cancels it, and any other key (an arrow too)
    // cancels it and does its own work.
    if (std::exchange(preset_prefix_, false) && binding != nullptr) {
        if (binding->action == &KeyboardControl::preset_of_table_a) {
            return {{make_request(RequestKind::preset_b, key.character - '0')}, false, false, {}};
        }
        if (binding->action == &KeyboardControl::start_table_b_preset) {
            return {{}, false, false, "preset of table B cancelled"};
        }
    }
    if (binding == nullptr) {
        return {{}, false, false, "no such key; ? shows the keys"};
    }
    return (this->*binding->action)(key);
}

std::optional<Request> KeyboardControl::repeat() const {
    if (demand_ == Demand{}) {
        return std::nullopt;
    }
    return move_request();
}

std::string KeyboardControl::status() const {
    std::string text = "pan " + std::to_string(demand_.pan) + " tilt " +
                       std::to_string(demand_.tilt) + " zoom " + std::to_string(demand_.zoom) +
                       " | speed " + std::to_string(speed_) + " | zoom mode " +
                       (zoom_mode_ ? "on" : "off");
    if (preset_prefix_) {
        text += " | preset B: 1-7?";
    }
    return text;
}

std::string key_help() {
    // The label column is as wide as the widest label and two spaces.
    constexpr std::size_t LABEL_WIDTH = 12;
    std::string help;
    for (const KeyboardControl::Binding& binding : KeyboardControl::bindings()) {
        std::string line(binding.label);
        line.resize(LABEL_WIDTH, ' ');
        line += binding.meaning;
        std::string_view separator = " ";
        for (std::string_view element : binding.elements) {
            if (!element.empty()) {
                line += separator;
                line += element;
                separator = ", ";
            }
        }
        help += line + '\n';
    }
    return help;
}

}  // namespace domectl
