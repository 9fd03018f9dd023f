// SPDX-License-Identifier: Apache-2.0
#include "interface/instance.hpp"

#include <new>

#include "interface/parameters.hpp"

namespace speed_dome {

// Builds a camera's record on the heap and hands it to the caller, who owns it until release.
DriverInstance* create_instance(void* context, const char* parameters, SendFunction send) noexcept {
    auto* instance = new (std::nothrow) DriverInstance;
    if (instance == nullptr) {
        return nullptr;
    }
    instance->context = context;
    instance->send = send != nullptr ? send : send_nowhere;
    // An address of 300 is stored whole here and goes out as 44.
    instance->address = read_address(parameters, DEFAULT_ADDRESS);
    return instance;
}

void release_instance(DriverInstance* instance) noexcept { delete instance; }

}  // namespace speed_dome
