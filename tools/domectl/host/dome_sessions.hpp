// SPDX-License-Identifier: Apache-2.0
#pragma once
// The domes of one line, one driver instance each, as a host keeps one per
// camera: each is made when its address is first used, so each has its own
// motion state. Every frame passes the motion log on its way to the sink,
// so whatever set a dome moving (a demand, a numbered command, a panel key)
// its stop is known; with a line, the line's writer keeps the log and says
// which frames were written, so a stop lost on the way stays owed.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/addresses.hpp"
#include "host/driver_library.hpp"
#include "host/driver_session.hpp"
#include "host/frame_sink.hpp"
#include "host/script.hpp"
#include "motion/motion_log.hpp"

namespace domectl {

class DomeSessions {
  public:
    // Every dome's frames go to sink. The first dome is the one requests go
    // to before any other is chosen; its instance gets first_parameters as
    // they are (none: the driver's defaults), every other dome the parameter
    // text of its address. line_log: the log of the line's writer behind
    // sink; none: a frame counts as written once the sink took it.
    DomeSessions(const DriverLibrary& driver, FrameSink& sink, DomeAddress first_address,
                 std::optional<std::string> first_parameters,
                 motion::MotionLog* line_log = nullptr);
    DomeSessions(const DomeSessions&) = delete;
    DomeSessions& operator=(const DomeSessions&) = delete;
    ~DomeSessions();

    DomeAddress first_address() const { return first_address_; }

    // The dome's session, made on first use. Throws IoError when the driver
    // cannot make an instance.
    DriverSession& dome(DomeAddress address);

    // Hands the request to the dome's instance; see DriverSession::apply.
    std::int32_t apply(DomeAddress address, const Request& request,
                       Priority priority = Priority::change);

    // Whether anything of which moves on the dome.
    bool moving(DomeAddress address, motion::Axes which = motion::Axes::all()) const;

    // The domes with anything moving, in address order.
    std::vector<DomeAddress> moving_domes() const;

    // Ends what of which moves on the dome: through the driver where a
    // request gives the stop (move 0 0 0 for pan, tilt and zoom, focus 0,
    // iris 0), then the protocol's own stop frame for each axis still
    // moving (after a panel key, the driver may think the pan at rest).
    void stop(DomeAddress address, motion::Axes which = motion::Axes::all());

    // stop() for every dome, in address order. Every dome is tried; the
    // first failure is rethrown after.
    void stop_all();

  private:
    class Tap;
    struct Dome {
        std::unique_ptr<Tap> tap;
        std::unique_ptr<DriverSession> session;
    };

    const DriverLibrary& driver_;
    FrameSink& sink_;
    DomeAddress first_address_;
    std::optional<std::string> first_parameters_;
    motion::MotionLog own_log_;
    motion::MotionLog& log_;
    std::map<DomeAddress, Dome> domes_;
};

}  // namespace domectl
