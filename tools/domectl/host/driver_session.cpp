// SPDX-License-Identifier: Apache-2.0
#include "host/driver_session.hpp"

#include <span>
#include <utility>

#include "errors.hpp"
#include "protocol/results.hpp"

namespace domectl {

// The driver keeps this object's address as the context for send, so the object must stay where it
// is; copying is deleted for that reason. driver and sink are held by reference and must outlive
// the session.
DriverSession::DriverSession(const DriverLibrary& driver, const char* parameters, FrameSink& sink)
    : driver_(driver), sink_(sink) {
    handle_ = driver_.init(this, nullptr, parameters, &DriverSession::send, nullptr);
    if (handle_ == nullptr) {
        // Throwing here means the destructor does not run, so release is never called with a null
        // handle.
        throw IoError("the driver could not create an instance");
    }
}

DriverSession::~DriverSession() { driver_.release(handle_); }

// Runs inside a driver call, with the session as context. What the sink throws is parked in
// failure_ for apply to rethrow once the driver has returned.
void DriverSession::send(void* context, const std::uint8_t* frame, std::int32_t length) {
    auto* self = static_cast<DriverSession*>(context);
    // Nothing may unwind through the driver. After a failure the rest of the
    // request's frames are dropped: they would only go out of order.
    if (self->failure_ || frame == nullptr || length <= 0) {
        return;
    }
    try {
        self->sink_.frame(std::span(frame, static_cast<std::size_t>(length)), self->priority_);
    } catch (...) {
        self->failure_ = std::current_exception();
    }
}

std::int32_t DriverSession::apply(const Request& request, Priority priority) {
    const std::int32_t* n = request.numbers;
    // send gets no priority from the driver, so it is left here before the call that sends the
    // frames.
    priority_ = priority;
    std::int32_t result = 0;
    switch (request.kind) {
    case RequestKind::move:
        result = driver_.movePtz(handle_, n[0], n[1], n[2]);
        break;
    case RequestKind::focus:
        result = driver_.execute(handle_, SPEED_DOME_COMMAND_FOCUS, n[0]);
        break;
    case RequestKind::iris:
        result = driver_.execute(handle_, SPEED_DOME_COMMAND_IRIS, n[0]);
        break;
    case RequestKind::iris_sequence:
        result = driver_.execute(
            handle_,
            n[0] != 0 ? SPEED_DOME_COMMAND_IRIS_SEQUENCE_ON : SPEED_DOME_COMMAND_IRIS_SEQUENCE_OFF,
            0);
        break;
    case RequestKind::preset_a:
        result = driver_.execute(handle_, SPEED_DOME_COMMAND_PRESET_A, n[0]);
        break;
    case RequestKind::preset_b:
        result = driver_.execute(handle_, SPEED_DOME_COMMAND_PRESET_B, n[0]);
        break;
    case RequestKind::preset_c:
        result = driver_.execute(handle_, SPEED_DOME_COMMAND_PRESET_C, n[0]);
        break;
    case RequestKind::exec:
        result = driver_.execute(handle_, n[0], n[1]);
        break;
    // Panel events leave result at 0: no refusal is read from handleEvent.
    case RequestKind::press:
        driver_.handleEvent(handle_, request.element.c_str(), SPEED_DOME_ACTION_PRESS);
        break;
    case RequestKind::release:
        driver_.handleEvent(handle_, request.element.c_str(), SPEED_DOME_ACTION_RELEASE);
        break;
    // Neither concerns the driver: the caller does the waiting and picks the session for an
    // address.
    case RequestKind::wait:
    case RequestKind::address:
        break;
    }
    if (failure_) {
        // The exchange clears failure_ before the throw. Left set, it would make send drop the
        // frames of all later requests. A sink failure takes precedence over the driver's result.
        std::rethrow_exception(std::exchange(failure_, nullptr));
    }
    return result;
}

// A result without a known meaning is given by its number, so there is text for any value.
std::string refusal_meaning(std::int32_t result) {
    if (auto meaning = speed_dome::result_meaning(result)) {
        return std::string(*meaning);
    }
    return "unknown result " + std::to_string(result);
}

}  // namespace domectl
