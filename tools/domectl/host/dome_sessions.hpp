// SPDX-License-Identifier: Apache-2.0
#pragma once
// The domes of one line, one driver instance each, as a host keeps one per
// camera: each is made when its address is first used, so each has its own
// motion state, and all of them can be stopped at once.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/addresses.hpp"
#include "host/driver_library.hpp"
#include "host/driver_session.hpp"
#include "host/frame_sink.hpp"
#include "host/script.hpp"

namespace domectl {

class DomeSessions {
  public:
    // Every dome's frames go to sink. The first dome is the one requests go
    // to before any other is chosen; its instance gets first_parameters as
    // they are (none: the driver's defaults), every other dome the parameter
    // text of its address.
    DomeSessions(const DriverLibrary& driver, FrameSink& sink, DomeAddress first_address,
                 std::optional<std::string> first_parameters);

    DomeAddress first_address() const { return first_address_; }

    // The dome's session, made on first use. Throws IoError when the driver
    // cannot make an instance.
    DriverSession& dome(DomeAddress address);

    // Hands the request to the dome's instance; see DriverSession::apply.
    std::int32_t apply(DomeAddress address, const Request& request) {
        return dome(address).apply(request);
    }

    // Ends every motion started on every dome and not stopped yet, through
    // the driver (move 0 0 0; focus 0 and iris 0 where they moved), in
    // address order. Every dome is tried; the first failure is rethrown
    // after.
    void stop_all();

  private:
    const DriverLibrary& driver_;
    FrameSink& sink_;
    DomeAddress first_address_;
    std::optional<std::string> first_parameters_;
    std::map<DomeAddress, std::unique_ptr<DriverSession>> sessions_;
};

}  // namespace domectl
