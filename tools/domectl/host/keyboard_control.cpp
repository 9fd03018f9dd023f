#include "host/keyboard_control.hpp"

#include <algorithm>

namespace domectl {

namespace {

constexpr std::uint8_t ESCAPE = 0x1B;
constexpr char CONTROL_C = 0x03;
constexpr char CONTROL_D = 0x04;
// The prefix for setting a preset of table B.
constexpr char SET_PRESET = 'p';

Request request(RequestKind kind, std::int32_t a = 0, std::int32_t b = 0, std::int32_t c = 0) {
    Request made;
    made.kind = kind;
    made.numbers[0] = a;
    made.numbers[1] = b;
    made.numbers[2] = c;
    made.text = request_text(made);
    return made;
}

Request button(RequestKind kind, const char* id) {
    Request made;
    made.kind = kind;
    made.element = id;
    made.text = request_text(made);
    return made;
}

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
    return request(RequestKind::move, demand_.pan, demand_.tilt, demand_.zoom);
}

KeyOutcome KeyboardControl::arrow(std::int32_t& axis, std::int32_t sign) {
    // Against the way the axis moves, an arrow lets go of it, as a stick
    // brought back to the middle; otherwise it moves at the current speed.
    axis = sign_of(axis) == -sign ? 0 : sign * speed_;
    return {{move_request()}, false, false, {}};
}

KeyOutcome KeyboardControl::zoom(std::int32_t sign) {
    demand_.zoom = demand_.zoom == -sign ? 0 : sign;
    return {{move_request()}, false, false, {}};
}

KeyOutcome KeyboardControl::change_speed(std::int32_t step) {
    speed_ = std::clamp(speed_ + step, SPEED_LOWEST, SPEED_HIGHEST);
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

KeyOutcome KeyboardControl::panel_button(const char* id) {
    // A click: the host reports the press and the release.
    return {{button(RequestKind::press, id), button(RequestKind::release, id)}, false, false, {}};
}

std::vector<Request> KeyboardControl::stop_everything() {
    std::vector<Request> requests;
    demand_ = {};
    requests.push_back(move_request());
    if (focus_moving_) {
        requests.push_back(request(RequestKind::focus, 0));
        focus_moving_ = false;
    }
    if (iris_moving_) {
        requests.push_back(request(RequestKind::iris, 0));
        iris_moving_ = false;
    }
    return requests;
}

KeyOutcome KeyboardControl::handle(const Key& key) {
    // Only a digit completes the prefix; an arrow cancels it like any key.
    if (key.kind != KeyKind::character) {
        preset_prefix_ = false;
    }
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
        break;
    }
    const char c = key.character;
    if (preset_prefix_) {
        preset_prefix_ = false;
        if (c >= '0' && c <= '9') {
            const std::int32_t preset = c - '0';
            return {{request(RequestKind::preset_b, preset)}, false, false, {}};
        }
        if (c == SET_PRESET) {
            return {{}, false, false, "preset set cancelled"};
        }
        // Any other key cancels the prefix and does its own work.
    }
    if (c >= '0' && c <= '9') {
        const std::int32_t preset = c - '0';
        return {{request(RequestKind::preset_a, preset)}, false, false, {}};
    }
    KeyOutcome outcome;
    switch (c) {
    case SET_PRESET:
        preset_prefix_ = true;
        outcome.note = "set preset of table B: press 1 to 7";
        break;
    case '[':
        return change_speed(-SPEED_STEP);
    case ']':
        return change_speed(SPEED_STEP);
    case '+':
    case '=':
        return zoom(1);
    case '-':
        return zoom(-1);
    case ' ':
        outcome.requests = stop_everything();
        break;
    case 'f':
    case 'F': {
        const std::int32_t value = c == 'F' ? 1 : -1;
        focus_moving_ = true;
        outcome.requests.push_back(request(RequestKind::focus, value));
        break;
    }
    case 'i':
    case 'I': {
        const std::int32_t value = c == 'I' ? 1 : -1;
        iris_moving_ = true;
        outcome.requests.push_back(request(RequestKind::iris, value));
        break;
    }
    case 'm':
        return panel_button("OPEN_CLOSE_MENU");
    case 'o':
        return panel_button("OK");
    case 'h':
        return panel_button("WEST");
    case 'j':
        return panel_button("SOUTH");
    case 'k':
        return panel_button("NORTH");
    case 'l':
        return panel_button("EAST");
    case 't':
        // The panel's checkable button: pressed when checked, released when not.
        zoom_mode_ = !zoom_mode_;
        outcome.requests.push_back(
            button(zoom_mode_ ? RequestKind::press : RequestKind::release, "TOGGLE"));
        break;
    case '?':
        outcome.help = true;
        break;
    case 'q':
    case CONTROL_C:
    case CONTROL_D:
        outcome.quit = true;
        break;
    default:
        outcome.note = "no such key; ? shows the keys";
        break;
    }
    return outcome;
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
        text += " | set preset B: 1-7?";
    }
    return text;
}

std::string key_help() {
    return "arrows      pan and tilt at the current speed; against the motion: stop that axis\n"
           "[ ]         speed down, up (1000 to 10000, in steps of 1000)\n"
           "+ -         zoom in, out (= works as +); against the zoom: stop it\n"
           "space       stop everything: pan, tilt, zoom, focus, iris\n"
           "f F         focus minus, plus\n"
           "i I         iris minus, plus\n"
           "1 to 7      recall preset N of table A\n"
           "p then 1-7  set preset N of table B\n"
           "m o         panel: OPEN_CLOSE_MENU, OK\n"
           "h j k l     panel: WEST, SOUTH, NORTH, EAST\n"
           "t           panel: TOGGLE (north and south keys zoom while it is on)\n"
           "?           these keys\n"
           "q, Ctrl-C   stop everything and quit\n";
}

}  // namespace domectl
