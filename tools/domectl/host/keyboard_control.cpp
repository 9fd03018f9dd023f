// SPDX-License-Identifier: Apache-2.0
#include "host/keyboard_control.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "sensormatic_speed_dome_ultra.h"

namespace domectl {

namespace {

// Turns terminal bytes into keys, and keys into requests for a dome. KeyReader::feed decodes the
// bytes; KeyboardControl::handle finds each key's binding and lets perform change the state and
// build a KeyOutcome. Nothing is sent here: the caller gets the requests. Keys, button releases
// and the stick share one demand_, which move_request puts into a request, so it has to be updated
// first.
constexpr std::uint8_t ESCAPE = 0x1B;

std::int32_t sign_of(std::int32_t value) { return (value > 0) - (value < 0); }

}  // namespace

// state_ lasts from one call to the next, so a sequence may be split between reads: ESC at the end
// of one and "[A" at the start of the next still give one up key.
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
            // Terminals send arrows as ESC [ A or as ESC O A, depending on their mode; both lead
            // to the same state. A second ESC simply starts over.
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
                // Parameters have been skipped by now, so ESC [ 1 ; 5 A counts as a plain up
                // arrow.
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
                // Other sequences, such as ESC [ 5 ~, are used up whole and give no key, so their
                // characters aren't taken for typed ones.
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

// A move carries all three axes, so changing one of them repeats the others as they stand.
Request KeyboardControl::move_request() const {
    return make_request(RequestKind::move, demand_.pan, demand_.tilt, demand_.zoom);
}

namespace {

// The name the key table gives a key: "f", "ArrowLeft", "Shift+Tab".
std::string key_name(const Key& key) {
    switch (key.kind) {
    case KeyKind::up:
        return "ArrowUp";
    case KeyKind::down:
        return "ArrowDown";
    case KeyKind::left:
        return "ArrowLeft";
    case KeyKind::right:
        return "ArrowRight";
    case KeyKind::back_tab:
        return "Shift+Tab";
    case KeyKind::character:
        break;
    }
    // Tab arrives as a control character, but the table has it by name. Any other character is its
    // own name.
    return key.character == '\t' ? "Tab" : std::string(1, key.character);
}

}  // namespace

// axis must refer to a field of demand_, since move_request reads the demand after the change. At
// speed 3000 and tilt 0, up gives 3000, down then gives 0, and down again -3000.
KeyOutcome KeyboardControl::arrow(std::int32_t& axis, std::int32_t sign) {
    // Against the way the axis moves, an arrow lets go of it, as a stick
    // brought back to the middle; otherwise it moves at the current speed.
    axis = sign_of(axis) == -sign ? 0 : sign * speed_;
    return {{move_request()}, false, false, {}};
}

KeyOutcome KeyboardControl::perform(Function function, std::int32_t value,
                                    std::string_view target) {
    KeyOutcome outcome;
    switch (function) {
    case Function::steer:
        // Any target other than "tilt" steers pan.
        return arrow(target == "tilt" ? demand_.tilt : demand_.pan, sign_of(value));
    case Function::speed:
        // At either end of the range the speed stays put, yet the note still shows it.
        speed_ = std::clamp(speed_ + sign_of(value) * SPEED_STEP, SPEED_LOWEST, SPEED_HIGHEST);
        outcome.note = "speed " + std::to_string(speed_);
        // A moving axis takes the new speed at once.
        if (demand_.pan != 0 || demand_.tilt != 0) {
            // The sign keeps the direction and leaves a resting axis at 0: pan -3000 and tilt 0
            // become -4000 and 0 at speed 4000. A slower demand from the stick is raised to the
            // full current speed as well.
            demand_.pan = sign_of(demand_.pan) * speed_;
            demand_.tilt = sign_of(demand_.tilt) * speed_;
            outcome.requests.push_back(move_request());
        }
        break;
    case Function::zoom:
        // As with the arrows, the opposite direction first stops the zoom, and a second press
        // reverses it.
        demand_.zoom = demand_.zoom == -sign_of(value) ? 0 : sign_of(value);
        outcome.requests.push_back(move_request());
        break;
    case Function::stop:
        outcome.requests = stop_everything();
        outcome.stop = true;
        break;
    case Function::focus:
        // Remembered so that stop_everything knows whether a focus stop is due. Value 0, which
        // release passes, sends the stop and clears the flag.
        focus_moving_ = value != 0;
        outcome.requests.push_back(make_request(RequestKind::focus, sign_of(value)));
        break;
    case Function::iris:
        iris_moving_ = value != 0;
        outcome.requests.push_back(make_request(RequestKind::iris, sign_of(value)));
        break;
    case Function::preset_a:
        outcome.requests.push_back(make_request(RequestKind::preset_a, value));
        break;
    case Function::preset_b:
        if (value == 0) {
            // Nothing is sent yet; handle gives the next key its meaning.
            preset_prefix_ = true;
            outcome.note = "preset of table B: press 1 to 7";
        } else {
            outcome.requests.push_back(make_request(RequestKind::preset_b, value));
        }
        break;
    case Function::panel:
        // A click: the host reports the press and the release.
        outcome.requests = {make_element_request(RequestKind::press, std::string(target)),
                            make_element_request(RequestKind::release, std::string(target))};
        break;
    case Function::toggle:
        // The panel's checkable button: pressed when checked, released when not.
        zoom_mode_ = !zoom_mode_;
        outcome.requests.push_back(make_element_request(
            zoom_mode_ ? RequestKind::press : RequestKind::release, SPEED_DOME_ELEMENT_TOGGLE));
        break;
    case Function::limit:
        // Only the flag and the note change; no request goes out.
        limit_ = !limit_;
        outcome.note = limit_ ? "joystick limited to speed " + std::to_string(speed_)
                              : "joystick at full speed";
        break;
    case Function::help:
        outcome.help = true;
        break;
    case Function::dome:
        // Any value that isn't negative means the next dome, 0 included.
        outcome.switch_dome = value < 0 ? -1 : 1;
        break;
    case Function::quit:
        outcome.quit = true;
        break;
    }
    return outcome;
}

// Ends what lasts only while a button is held: focus, iris, zoom and steering. Other functions act
// on the press alone, so their release gives an empty outcome.
KeyOutcome KeyboardControl::release(Function function, std::string_view target) {
    switch (function) {
    case Function::focus:
    case Function::iris:
        return perform(function, 0);
    case Function::zoom:
        demand_.zoom = 0;
        return {{move_request()}, false, false, {}};
    // Only the released axis comes to rest; the other goes on moving.
    case Function::steer:
        (target == "tilt" ? demand_.tilt : demand_.pan) = 0;
        return {{move_request()}, false, false, {}};
    default:
        return {};
    }
}

KeyOutcome KeyboardControl::stick(const Demand& demand) {
    // An unchanged demand gives no request, so a stick held still adds no traffic. A changed one
    // replaces all three axes, including motion started from the keys.
    if (demand == demand_) {
        return {};
    }
    demand_ = demand;
    return {{move_request()}, false, false, {}};
}

std::vector<Request> KeyboardControl::stop_everything() {
    std::vector<Request> requests;
    demand_ = {};
    // The move is sent even when nothing is known to be moving, while focus and iris are stopped
    // only if they were started here. Clearing their flags means a second call sends the move
    // alone.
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

KeyOutcome KeyboardControl::handle(const Key& key) {
    const std::optional<KeyLookup> bound = binding_of_key(key_name(key));
    // The prefix holds for one key: a preset key sends that preset of table
    // B, the prefix again cancels it, and any other key (an arrow too)
    // cancels it and does its own work.
    if (std::exchange(preset_prefix_, false) && bound) {
        // After the prefix, digit 3 is found in the row of table A with value 3 and goes out as
        // preset 3 of table B.
        if (bound->binding->function == Function::preset_a) {
            return perform(Function::preset_b, bound->key->value);
        }
        if (bound->binding->function == Function::preset_b) {
            return {{}, false, false, "preset of table B cancelled"};
        }
    }
    // An unbound key has used up the prefix too, because the exchange above runs before bound is
    // tested.
    if (!bound) {
        return {{}, false, false, "no such key; ? shows the keys"};
    }
    return perform(bound->binding->function, bound->key->value, bound->key->target);
}

// Gives the current move again while an axis or the zoom is in motion, and nothing at rest. Focus
// and iris aren't part of the demand and don't count.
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
    if (limit_) {
        // The limit follows the current speed, so it shows the same number as the speed field.
        text += " | limit " + std::to_string(speed_);
    }
    if (preset_prefix_) {
        text += " | preset B: 1-7?";
    }
    return text;
}

}  // namespace domectl
