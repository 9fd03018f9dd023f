// SPDX-License-Identifier: Apache-2.0
#include "host/dome_sessions.hpp"

#include <exception>
#include <utility>

namespace domectl {

using motion::Axes;
using motion::Axis;

// Notes each frame of one dome's instance and hands it on; it knows the
// address byte the instance puts on the line (its parameters decide it).
class DomeSessions::Tap final : public FrameSink {
  public:
    // written: the sink writes what it takes (no line's writer behind it).
    Tap(motion::MotionLog& log, FrameSink& sink, DomeAddress address, bool written)
        : log_(log), sink_(sink), line_address_(address), written_(written) {}

    void frame(std::span<const std::uint8_t> bytes, Priority priority) override {
        // The first byte is the address the instance itself put on the line. It can differ from
        // the dome's key in domes_, because first_parameters are passed on as given. bytes needs
        // at least one byte here; DriverSession::send drops empty frames before this point.
        line_address_ = bytes[0];
        // The log notes the frame before the sink gets it, and the sink receives the priority the
        // log returns, not the one handed in.
        sink_.frame(bytes, log_.pass(bytes, priority, written_));
    }

    std::uint8_t line_address() const { return line_address_; }

  private:
    motion::MotionLog& log_;
    FrameSink& sink_;
    std::uint8_t line_address_;
    bool written_;
};

// log_ refers to own_log_ when no line log is given; dome() compares the two addresses to tell
// which case holds.
DomeSessions::DomeSessions(const DriverLibrary& driver, FrameSink& sink, DomeAddress first_address,
                           std::optional<std::string> first_parameters,
                           motion::MotionLog* line_log)
    : driver_(driver),
      sink_(sink),
      first_address_(first_address),
      first_parameters_(std::move(first_parameters)),
      log_(line_log != nullptr ? *line_log : own_log_) {}

// Defined here, where Tap is a complete type. Members go in reverse order, so each session is
// released while its tap and the log still exist.
DomeSessions::~DomeSessions() = default;

// If the driver cannot make an instance, the entry stays behind with a tap but no session. The
// next call tries again with a new tap, and stop() skips such an entry.
DriverSession& DomeSessions::dome(DomeAddress address) {
    Dome& dome = domes_[address];
    if (!dome.session) {
        const std::string parameters = address == first_address_ ? first_parameters_.value_or("")
                                                                 : address_parameters(address);
        const bool defaults = address == first_address_ && !first_parameters_;
        dome.tap = std::make_unique<Tap>(log_, sink_, address, &log_ == &own_log_);
        dome.session = std::make_unique<DriverSession>(
            driver_, defaults ? nullptr : parameters.c_str(), *dome.tap);
    }
    return *dome.session;
}

std::int32_t DomeSessions::apply(DomeAddress address, const Request& request, Priority priority) {
    return dome(address).apply(request, priority);
}

// Asking about a dome not used yet makes no instance and answers false. The log is asked by the
// line address, not by the map's key.
bool DomeSessions::moving(DomeAddress address, Axes which) const {
    const auto dome = domes_.find(address);
    return dome != domes_.end() && dome->second.tap &&
           (log_.moving(dome->second.tap->line_address()) & which).any();
}

std::vector<DomeAddress> DomeSessions::moving_domes() const {
    std::vector<DomeAddress> addresses;
    for (const auto& [address, dome] : domes_) {
        if (moving(address)) {
            addresses.push_back(address);
        }
    }
    return addresses;
}

void DomeSessions::stop(DomeAddress address, Axes which) {
    const auto found = domes_.find(address);
    if (found == domes_.end() || !found->second.session) {
        return;
    }
    Dome& dome = found->second;
    // Taken once, before the requests below, whose frames may change what the log holds as moving.
    const Axes moving = log_.moving(dome.tap->line_address()) & which;
    // One move request covers all three axes, so a stop asked for zoom alone also sends 0 for pan
    // and tilt.
    if (moving.has(Axis::pan) || moving.has(Axis::tilt) || moving.has(Axis::zoom)) {
        dome.session->apply(make_request(RequestKind::move, 0, 0, 0));
    }
    if (moving.has(Axis::focus)) {
        dome.session->apply(make_request(RequestKind::focus, 0));
    }
    if (moving.has(Axis::iris)) {
        dome.session->apply(make_request(RequestKind::iris, 0));
    }
    // Noted as they pass the tap, which finds their axes moving.
    for (const motion::Frame& frame : log_.stop_frames(dome.tap->line_address(), which)) {
        dome.tap->frame(frame, Priority::change);
    }
}

void DomeSessions::stop_all() {
    std::exception_ptr first_failure;
    // A failure on one dome must not leave later ones moving, so it is kept until the loop ends;
    // further failures are dropped.
    for (auto& [address, dome] : domes_) {
        try {
            stop(address);
        } catch (...) {
            if (!first_failure) {
                first_failure = std::current_exception();
            }
        }
    }
    if (first_failure) {
        std::rethrow_exception(first_failure);
    }
}

}  // namespace domectl
