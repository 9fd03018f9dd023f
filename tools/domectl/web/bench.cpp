// SPDX-License-Identifier: Apache-2.0
#include "web/bench.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "errors.hpp"

namespace domectl::web {

namespace {

// Turns requests to move domes, run commands and press panel elements into driver calls, whose
// frames pass through line_ and writer_ to end_, which holds either a port or nothing but the dome
// model. Whatever keeps a dome moving is also recorded as a hold in repeater_, so that repeating a
// request renews the hold without sending. After construction, mutex_ guards the holds, drivers_
// and checked_, while news_mutex_ guards reason_ and deaf_. Where both are needed, news_mutex_ is
// taken first.
motion::Duration pace(bool port, const LineSettings& settings) {
    // The dome model takes frames at once; a port at the line's rate.
    return port ? motion::byte_time(settings) : motion::Duration::zero();
}

}  // namespace

// addresses must not be empty, since drivers_ starts from its front(). The repeater's pace is
// taken from port before end_ moves it away; from then on port is null, so the writer's pace has
// to ask end_.has_port() instead.
Bench::Bench(const DriverLibrary& driver, const CapabilitiesDocument& capabilities,
             std::vector<DomeAddress> addresses, std::unique_ptr<SerialPort> port,
             motion::ReopeningEnd::Opener reopen, const LineSettings& settings, EventHub& hub,
             int line)
    : capabilities_(capabilities),
      addresses_(std::move(addresses)),
      events_(hub, line),
      repeater_(mutex_, pace(port != nullptr, settings), events_),
      end_(port ? std::make_unique<motion::ReopeningEnd>(std::move(port), std::move(reopen))
                : nullptr,
           events_),
      writer_(end_, pace(end_.has_port(), settings),
              [this](const std::string& reason, const motion::Frame& frame) {
                  events_.note(frame[0], reason + "; the frame is lost");
              },
              this),
      line_(writer_),
      drivers_(driver, line_, addresses_.front(), writer_.log(), events_) {
    for (DomeAddress address : addresses_) {
        // Only elements that come with a checked state get an entry here, and event() later takes
        // the presence of an entry to mean that the element is checkable.
        for (const PanelButton& element : capabilities_.elements) {
            if (element.checked) {
                checked_[address][element.id] = *element.checked;
            }
        }
        publish_checked(address);
    }
    repeater_.start(drivers_);
}

Bench::~Bench() {
    end_.close();
    {
        // line_news() holds this mutex for its whole run, so taking it waits for news in progress;
        // news arriving later finds deaf_ set and returns before touching anything.
        const std::lock_guard lock(news_mutex_);
        deaf_ = true;
    }
    repeater_.stop();
}

// move(), renew(), execute() and event() do not check the address themselves, nor does event()
// check the id with has_element().
bool Bench::offers(DomeAddress address) const {
    return std::find(addresses_.begin(), addresses_.end(), address) != addresses_.end();
}

bool Bench::has_element(const std::string& id) const {
    return std::any_of(capabilities_.elements.begin(), capabilities_.elements.end(),
                       [&](const PanelButton& element) { return element.id == id; });
}

// Callers ask this before they change a hold or call the driver, so a request refused with
// LineBusy leaves no trace.
void Bench::refuse_while_busy() const {
    if (writer_.busy()) {
        throw LineBusy("the line is busy: more than a second of frames waits for it");
    }
}

bool Bench::line_busy() const { return writer_.busy(); }

// Takes mutex_ while holding news_mutex_ when the line is back, so code that holds mutex_ must not
// wait for news_mutex_, as line_reason() does.
void Bench::line_news(const motion::LineNews& news) {
    const std::lock_guard deaf(news_mutex_);
    if (deaf_) {
        return;
    }
    switch (news.kind) {
    case motion::LineNews::Kind::lost:
    case motion::LineNews::Kind::opening_failed:
        reason_ = news.reason;
        events_.line_down(news.reason, end_.reopening());
        break;
    case motion::LineNews::Kind::back: {
        // The writer has queued the stops of everything that moved: what
        // was held is let go, so nothing sets it moving again unasked.
        const std::lock_guard lock(mutex_);
        for (const DomeAddress address : addresses_) {
            repeater_.holds().let_go(address);
        }
        reason_.clear();
        events_.line_up();
        break;
    }
    }
}

std::string Bench::line_state() const {
    return writer_.state() == motion::LineState::up ? "up" : "down";
}

std::string Bench::line_reason() const {
    const std::lock_guard lock(news_mutex_);
    return reason_;
}

// True while the demand is held, whether just started or renewed; false once it is released or if
// the hold is refused. Only a start or a release reaches the driver.
bool Bench::move(DomeAddress address, std::int32_t pan, std::int32_t tilt, std::int32_t zoom) {
    const std::lock_guard lock(mutex_);
    motion::HeldDemands& holds = repeater_.holds();
    const motion::Demand demand{pan, tilt, zoom};
    // A renewal sends nothing and a demand at rest is a stop: both pass.
    if (!demand.rest() && holds.held(address) != demand) {
        refuse_while_busy();
    }
    switch (holds.hold(address, demand, motion::Clock::now())) {
    case motion::HoldOutcome::started:
        drivers_.apply(address, make_request(RequestKind::move, pan, tilt, zoom));
        repeater_.changed();
        return true;
    case motion::HoldOutcome::renewed:
        return true;
    case motion::HoldOutcome::released:
        drivers_.apply(address, make_request(RequestKind::move, pan, tilt, zoom));
        return false;
    case motion::HoldOutcome::refused:
        break;
    }
    return false;
}

std::optional<bool> Bench::renew(DomeAddress address, std::int32_t pan, std::int32_t tilt,
                                 std::int32_t zoom) {
    const std::unique_lock lock(mutex_, std::try_to_lock);
    const motion::Demand demand{pan, tilt, zoom};
    // The lock test comes first because the holds may be read only with mutex_ owned. On nullopt
    // nothing has been renewed, and the call has not waited for another request to finish.
    if (!lock.owns_lock() || writer_.state() != motion::LineState::up || demand.rest() ||
        repeater_.holds().held(address) != demand) {
        return std::nullopt;
    }
    return repeater_.holds().hold(address, demand, motion::Clock::now()) ==
           motion::HoldOutcome::renewed;
}

std::int32_t Bench::execute(DomeAddress address, std::int32_t command, std::int32_t value) {
    const std::lock_guard lock(mutex_);
    motion::HeldDemands& holds = repeater_.holds();
    const Request request = make_request(RequestKind::exec, command, value);
    if (command != SPEED_DOME_COMMAND_FOCUS && command != SPEED_DOME_COMMAND_IRIS) {
        refuse_while_busy();
        return drivers_.apply(address, request);
    }
    const motion::Drive drive =
        command == SPEED_DOME_COMMAND_FOCUS ? motion::Drive::focus : motion::Drive::iris;
    // Only the direction is held: 40 and 60 both give 1, -3 gives -1. A value of 0 skips the busy
    // check, so a stop still goes out on a full line.
    const int sign = (value > 0) - (value < 0);
    if (sign != 0 && holds.held_drive(address, drive) != sign) {
        refuse_while_busy();
    }
    switch (holds.hold_drive(address, drive, sign, motion::Clock::now())) {
    case motion::HoldOutcome::started:
        repeater_.changed();
        break;
    // Neither outcome calls the driver, so the caller gets 0 for both.
    case motion::HoldOutcome::renewed:
    case motion::HoldOutcome::refused:
        return 0;
    case motion::HoldOutcome::released:
        break;
    }
    return drivers_.apply(address, request);
}

namespace {

// The axis a direction key of the panel drives, and which way.
struct DirectionKey {
    motion::Drive drive;
    int sign;
};

std::optional<DirectionKey> direction_key(const std::string& id) {
    if (id == SPEED_DOME_ELEMENT_WEST) return DirectionKey{motion::Drive::pan, -1};
    if (id == SPEED_DOME_ELEMENT_EAST) return DirectionKey{motion::Drive::pan, 1};
    if (id == SPEED_DOME_ELEMENT_SOUTH) return DirectionKey{motion::Drive::tilt, -1};
    if (id == SPEED_DOME_ELEMENT_NORTH) return DirectionKey{motion::Drive::tilt, 1};
    return std::nullopt;
}

}  // namespace

void Bench::event(DomeAddress address, const std::string& id, bool press) {
    const std::lock_guard lock(mutex_);
    motion::HeldDemands& holds = repeater_.holds();
    // A direction key pans or tilts until it is let go, and is held as a
    // drive is: the page presses it again to renew it, which sends nothing,
    // and one not renewed in time is stopped.
    const std::optional<DirectionKey> key = direction_key(id);
    if (press) {
        // A renewal returns before the busy check, so a full line cannot make a held key lapse.
        if (key && holds.held_drive(address, key->drive) == key->sign) {
            holds.hold_drive(address, key->drive, key->sign, motion::Clock::now());
            return;
        }
        refuse_while_busy();
    }
    drivers_.apply(address,
                   make_element_request(press ? RequestKind::press : RequestKind::release, id));
    // The hold follows the driver call, so a press that throws there leaves no hold behind.
    if (key) {
        const motion::HoldOutcome held =
            holds.hold_drive(address, key->drive, press ? key->sign : 0, motion::Clock::now());
        if (held == motion::HoldOutcome::started) {
            repeater_.changed();
        }
        // Letting go sends the element's release and then a stop for the key's axes; for east,
        // those of the pan drive.
        if (!press) {
            drivers_.stop_moving(address, axes_of(key->drive));
        }
    }
    // A checkable element is checked while it is pressed in.
    std::map<std::string, bool>& checked = checked_[address];
    // find() rather than [], which would make every pressed element checkable.
    if (auto element = checked.find(id); element != checked.end()) {
        element->second = press;
        publish_checked(address);
    }
}

void Bench::stop_all() {
    std::exception_ptr failure;
    {
        const std::lock_guard lock(mutex_);
        // Closing and stopping share one lock, so no move or key press can slip in between them.
        repeater_.close();
        try {
            drivers_.stop_all();
        } catch (...) {
            // Kept for later so that the drain still sends the stops already queued before the
            // caller sees the failure.
            failure = std::current_exception();
        }
    }
    repeater_.changed();
    // No lock held: the stops go out at the line's pace.
    writer_.drain();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void Bench::read_trace_from(TraceLines* trace) {
    const std::lock_guard lock(mutex_);
    drivers_.read_trace_from(trace);
}

// Sends the address's whole map, not just the change; it is empty for a dome without checkable
// elements. Once the repeater runs, call it with mutex_ held.
void Bench::publish_checked(DomeAddress address) {
    events_.panel(address, checked_[address]);
}

}  // namespace domectl::web
