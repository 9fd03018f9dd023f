// SPDX-License-Identifier: Apache-2.0
// The library's whole boundary: check what the host passes, hand it to the
// driver, and let nothing escape.

#include "control/commands.hpp"
#include "control/motion.hpp"
#include "control/panel.hpp"
#include "interface/capabilities.hpp"
#include "interface/instance.hpp"
#include "sensormatic_speed_dome_ultra.h"

namespace {
// Turns the host's C calls into calls on the driver, passing the DriverInstance pointer out and
// back as an opaque handle. qxdll_init makes the handle, the motion, command and event calls work
// on it, and qxdll_release ends it, after which it must not be used again. The cast is unchecked,
// so a handle has to be null or come from qxdll_init.
speed_dome::DriverInstance* instance_of(void* handle) SPEED_DOME_NOEXCEPT {
    return static_cast<speed_dome::DriverInstance*>(handle);
}
}  // namespace

extern "C" {

SPEED_DOME_API const char* const* qxdll_getModelList(void* /*reserved*/) SPEED_DOME_NOEXCEPT {
    return speed_dome::MODEL_LIST.data();
}

SPEED_DOME_API const char* qxdll_getCapabilities(void* /*reserved*/) SPEED_DOME_NOEXCEPT {
    return speed_dome::CAPABILITIES;
}

SPEED_DOME_API void* qxdll_getIcon(void* /*reserved1*/, std::int32_t /*reserved2*/,
                                   void* /*reserved3*/) SPEED_DOME_NOEXCEPT {
    return nullptr;
}

SPEED_DOME_API void* qxdll_init(void* context, void* /*host_value*/, const char* parameters,
                                SendFunction send, void* /*host_value2*/) SPEED_DOME_NOEXCEPT {
    // Null tells the host that allocation failed.
    return speed_dome::create_instance(context, parameters, send);
}

SPEED_DOME_API void qxdll_release(void* handle) SPEED_DOME_NOEXCEPT {
    // Needs no null test, since deleting a null pointer does nothing.
    speed_dome::release_instance(instance_of(handle));
}

SPEED_DOME_API std::int32_t qxdll_movePtz(void* handle, std::int32_t pan, std::int32_t tilt,
                                          std::int32_t zoom) SPEED_DOME_NOEXCEPT {
    if (handle == nullptr) {
        // The same 0 that motion gives with an instance, so the result does not reveal a null
        // handle.
        return 0;
    }
    return speed_dome::move_ptz(*instance_of(handle), pan, tilt, zoom);
}

SPEED_DOME_API std::int32_t qxdll_execute(void* handle, std::int32_t command,
                                          std::int32_t value) SPEED_DOME_NOEXCEPT {
    if (handle == nullptr) {
        return SPEED_DOME_RESULT_UNKNOWN_COMMAND;
    }
    return speed_dome::execute_command(*instance_of(handle), command, value);
}

SPEED_DOME_API void qxdll_handleEvent(void* handle, const char* element_id,
                                      const char* action) SPEED_DOME_NOEXCEPT {
    if (handle == nullptr) {
        return;
    }
    // Only the handle is tested here, because handle_event itself turns away null texts.
    speed_dome::handle_event(*instance_of(handle), element_id, action);
}

}  // extern "C"
