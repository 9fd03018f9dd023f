// SPDX-License-Identifier: Apache-2.0
#pragma once
// One driver instance for one dome, fed with script requests.

#include <cstdint>
#include <exception>
#include <string>

#include "host/driver_library.hpp"
#include "host/frame_sink.hpp"
#include "host/script.hpp"

namespace domectl {

class DriverSession {
  public:
    // parameters may be null: the driver then uses its defaults.
    DriverSession(const DriverLibrary& driver, const char* parameters, FrameSink& sink);
    DriverSession(const DriverSession&) = delete;
    DriverSession& operator=(const DriverSession&) = delete;
    ~DriverSession();

    // Hands one request to the driver and returns its result (0, or -1 and
    // -2 for a refusal). wait is the caller's business and returns 0 here.
    // Its frames go to the sink with the priority given. Rethrows what the
    // sink threw while the driver was sending.
    std::int32_t apply(const Request& request, Priority priority = Priority::change);

  private:
    static void send(void* context, const std::uint8_t* frame, std::int32_t length);

    const DriverLibrary& driver_;
    FrameSink& sink_;
    void* handle_ = nullptr;
    std::exception_ptr failure_;
    Priority priority_ = Priority::change;
};

// "preset out of range" for -2, "command not handled" for -1.
std::string refusal_meaning(std::int32_t result);

}  // namespace domectl
