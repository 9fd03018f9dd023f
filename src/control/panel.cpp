#include "control/panel.hpp"

#include <cstring>

#include "protocol/command_codes.hpp"
#include "protocol/send.hpp"

namespace speed_dome {

namespace {

bool equals(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

void press(DriverInstance& instance, const char* id) {
    if (equals(id, ID_OPEN_CLOSE_MENU)) {
        // The dome's menu key sequence; it goes out on every second press only.
        if (instance.menuFlag) {
            send_code(instance, IRIS_MINUS);
            send_code(instance, FOCUS_PLUS);
            send_code(instance, ZOOM_MINUS);
        }
        instance.menuFlag = !instance.menuFlag;
    } else if (equals(id, ID_OK)) {
        send_code(instance, FOCUS_MINUS);
    } else if (equals(id, ID_NORTH)) {
        if (instance.zoomMode) {
            send_code(instance, ZOOM_PLUS);
            send_code(instance, ZOOM_STOP);
        } else {
            send_code(instance, TILT_NORTH);
        }
    } else if (equals(id, ID_SOUTH)) {
        if (instance.zoomMode) {
            send_code(instance, ZOOM_MINUS);
            send_code(instance, ZOOM_STOP);
        } else {
            send_code(instance, TILT_SOUTH);
        }
    } else if (equals(id, ID_WEST)) {
        send_code(instance, PAN_WEST);
    } else if (equals(id, ID_EAST)) {
        send_code(instance, PAN_EAST);
    } else if (equals(id, ID_TOGGLE)) {
        instance.zoomMode = true;
    }
}

}  // namespace

void handle_event(DriverInstance& instance, const char* element_id, const char* action) noexcept {
    if (element_id == nullptr || action == nullptr) {
        return;
    }
    if (equals(action, ACTION_PRESS)) {
        press(instance, element_id);
    } else if (equals(action, ACTION_RELEASE) && equals(element_id, ID_TOGGLE)) {
        instance.zoomMode = false;
    }
}

}  // namespace speed_dome
