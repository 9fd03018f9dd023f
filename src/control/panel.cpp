// SPDX-License-Identifier: Apache-2.0
#include "control/panel.hpp"

#include <cstddef>
#include <utility>

#include "control/send.hpp"
#include "protocol/command_codes.hpp"

namespace speed_dome {

namespace {

// Exact comparison with one of the panel's literal words, unrolled: a call of
// strcmp costs more than the few characters it compares. It stops at the
// first difference, so it never reads past the end of a shorter text.
template <std::size_t N, std::size_t... I>
constexpr bool equals_each(const char* text, const char (&word)[N], std::index_sequence<I...>) {
    return ((text[I] == word[I]) && ...);
}

template <std::size_t N>
constexpr bool equals(const char* text, const char (&word)[N]) {
    return equals_each(text, word, std::make_index_sequence<N>{});
}

enum class PanelElement { OpenCloseMenu, Ok, North, South, West, East, Toggle, None };

// The panel's ids differ in their first character but for OPEN_CLOSE_MENU and
// OK, so one character picks the only candidate and one comparison decides.
static_assert(SPEED_DOME_ELEMENT_OPEN_CLOSE_MENU[0] == 'O' && SPEED_DOME_ELEMENT_OK[0] == 'O' &&
              SPEED_DOME_ELEMENT_NORTH[0] == 'N' && SPEED_DOME_ELEMENT_SOUTH[0] == 'S' &&
              SPEED_DOME_ELEMENT_WEST[0] == 'W' && SPEED_DOME_ELEMENT_EAST[0] == 'E' &&
              SPEED_DOME_ELEMENT_TOGGLE[0] == 'T');

inline PanelElement find_element(const char* id) {
    switch (id[0]) {
    case 'O':
        return equals(id, SPEED_DOME_ELEMENT_OPEN_CLOSE_MENU) ? PanelElement::OpenCloseMenu
               : equals(id, SPEED_DOME_ELEMENT_OK)            ? PanelElement::Ok
                                                              : PanelElement::None;
    case 'N':
        return equals(id, SPEED_DOME_ELEMENT_NORTH) ? PanelElement::North : PanelElement::None;
    case 'S':
        return equals(id, SPEED_DOME_ELEMENT_SOUTH) ? PanelElement::South : PanelElement::None;
    case 'W':
        return equals(id, SPEED_DOME_ELEMENT_WEST) ? PanelElement::West : PanelElement::None;
    case 'E':
        return equals(id, SPEED_DOME_ELEMENT_EAST) ? PanelElement::East : PanelElement::None;
    case 'T':
        return equals(id, SPEED_DOME_ELEMENT_TOGGLE) ? PanelElement::Toggle : PanelElement::None;
    default:
        return PanelElement::None;
    }
}

// NORTH and SOUTH tilt, or in zoom mode zoom one step.
void press_vertical(DriverInstance& instance, Code tilt, Code zoom) {
    if (instance.zoomMode) {
        send_code(instance, zoom);
        send_code(instance, ZOOM_STOP);
    } else {
        send_code(instance, tilt);
    }
}

void press(DriverInstance& instance, PanelElement element) {
    switch (element) {
    case PanelElement::OpenCloseMenu:
        // The dome's menu key sequence; it goes out on every second press only.
        if (instance.menuFlag) {
            send_code(instance, IRIS_MINUS);
            send_code(instance, FOCUS_PLUS);
            send_code(instance, ZOOM_MINUS);
        }
        instance.menuFlag = !instance.menuFlag;
        break;
    case PanelElement::Ok:
        send_code(instance, FOCUS_MINUS);
        break;
    case PanelElement::North:
        press_vertical(instance, TILT_NORTH, ZOOM_PLUS);
        break;
    case PanelElement::South:
        press_vertical(instance, TILT_SOUTH, ZOOM_MINUS);
        break;
    case PanelElement::West:
        send_code(instance, PAN_WEST);
        break;
    case PanelElement::East:
        send_code(instance, PAN_EAST);
        break;
    case PanelElement::Toggle:
        instance.zoomMode = true;
        break;
    case PanelElement::None:
        break;
    }
}

}  // namespace

void handle_event(DriverInstance& instance, const char* element_id, const char* action) noexcept {
    if (element_id == nullptr || action == nullptr) {
        return;
    }
    if (equals(action, SPEED_DOME_ACTION_PRESS)) {
        press(instance, find_element(element_id));
    } else if (equals(action, SPEED_DOME_ACTION_RELEASE) &&
               find_element(element_id) == PanelElement::Toggle) {
        instance.zoomMode = false;
    }
}

}  // namespace speed_dome
