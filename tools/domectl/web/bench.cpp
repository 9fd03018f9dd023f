// SPDX-License-Identifier: Apache-2.0
#include "web/bench.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "errors.hpp"
#include "line/frame_describer.hpp"

namespace domectl::web {

using nlohmann::json;

namespace {

json optional_number(const std::optional<int>& value) {
    return value ? json(*value) : json(nullptr);
}

json state_event(DomeAddress address, const DomeState& state) {
    json preset = nullptr;
    if (state.last_preset) {
        preset = {{"table", std::string(1, state.last_preset->table)},
                  {"number", state.last_preset->number},
                  {"code", state.last_preset->code}};
    }
    return {{"type", "state"},
            {"address", address},
            {"pan", movement_word(state.pan)},
            {"pan_speed", optional_number(state.pan_speed)},
            {"tilt", movement_word(state.tilt)},
            {"tilt_speed", optional_number(state.tilt_speed)},
            {"zoom", movement_word(state.zoom)},
            {"focus", movement_word(state.focus)},
            {"iris", movement_word(state.iris)},
            {"preset", preset},
            {"menu", state.menu_sequences},
            {"frames", state.frames}};
}

}  // namespace

// The line's end: each frame, as the writer puts it on the line, goes to the
// port, or into the dome model, and is published.
class Bench::End final : public motion::LineEnd {
  public:
    explicit End(Bench& bench) : bench_(bench) {}

    void check() override {
        if (bench_.port_ != nullptr) {
            bench_.port_->check();
        }
    }
    bool up() const override { return bench_.port_ == nullptr || bench_.port_->up(); }
    bool reopening() const override {
        return bench_.port_ != nullptr && bench_.port_->reopening();
    }
    std::string opening_failure() const override {
        return bench_.port_ != nullptr ? bench_.port_->opening_failure() : std::string();
    }

    void write(std::span<const std::uint8_t> bytes) override {
        if (bench_.port_ != nullptr) {
            bench_.port_->write(bytes);
        }
        // The listing line is the hex, two spaces, and the meaning.
        const std::string hex = hex_bytes(bytes);
        bench_.hub_.publish({{"type", "frame"},
                             {"address", bytes[0]},
                             {"hex", hex},
                             {"meaning", frame_line(bytes).substr(hex.size() + 2)}});
        if (bench_.model_) {
            bench_.model_->apply(bytes);
            if (const DomeState* state = bench_.model_->state(bytes[0])) {
                bench_.hub_.publish_latest("state " + std::to_string(bytes[0]),
                                           state_event(bytes[0], *state));
            }
        }
    }

  private:
    Bench& bench_;
};

namespace {

motion::Duration pace(bool port, const LineSettings& settings) {
    // The dome model takes frames at once; a port at the line's rate.
    return port ? motion::byte_time(settings) : motion::Duration::zero();
}

}  // namespace

Bench::Bench(const DriverLibrary& driver, const CapabilitiesDocument& capabilities,
             std::vector<DomeAddress> addresses, std::unique_ptr<SerialPort> port,
             motion::ReopeningEnd::Opener reopen, const LineSettings& settings, EventHub& hub)
    : capabilities_(capabilities),
      addresses_(std::move(addresses)),
      port_(port ? std::make_unique<motion::ReopeningEnd>(std::move(port), std::move(reopen))
                 : nullptr),
      hub_(hub),
      end_(std::make_unique<End>(*this)),
      writer_(*end_, pace(port_ != nullptr, settings),
              [this](const std::string& reason, const motion::Frame& frame, bool retrying) {
                  hub_.publish({{"type", "note"},
                                {"address", frame[0]},
                                {"text", reason + (retrying ? "; the stop is tried again"
                                                            : "; the frame is lost")}});
              },
              this),
      line_(writer_),
      sessions_(driver, line_, addresses_.front(), address_parameters(addresses_.front()),
                &writer_.log()),
      holds_(pace(port_ != nullptr, settings), motion::RENEWAL_LIMIT) {
    // On a real line too: the page shows what each dome was last told.
    model_.emplace();
    for (DomeAddress address : addresses_) {
        for (const PanelButton& element : capabilities_.elements) {
            if (element.checked) {
                checked_[address][element.id] = *element.checked;
            }
        }
        publish_checked(address);
    }
    repeater_ = std::thread([this] { keep_holds(); });
}

Bench::~Bench() {
    if (port_) {
        port_->close();
    }
    {
        const std::lock_guard lock(news_mutex_);
        deaf_ = true;
    }
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    holds_changed_.notify_all();
    repeater_.join();
}

bool Bench::offers(DomeAddress address) const {
    return std::find(addresses_.begin(), addresses_.end(), address) != addresses_.end();
}

bool Bench::has_element(const std::string& id) const {
    return std::any_of(capabilities_.elements.begin(), capabilities_.elements.end(),
                       [&](const PanelButton& element) { return element.id == id; });
}

std::int32_t Bench::apply(DomeAddress address, const Request& request, motion::Priority priority) {
    std::int32_t result = 0;
    try {
        result = sessions_.apply(address, request, priority);
    } catch (...) {
        publish_trace();
        throw;
    }
    publish_trace();
    if (result != 0) {
        hub_.publish({{"type", "refusal"},
                      {"address", address},
                      {"request", request.text},
                      {"result", result},
                      {"meaning", refusal_meaning(result)}});
    }
    return result;
}

void Bench::refuse_while_busy() const {
    if (writer_.busy()) {
        throw LineBusy("the line is busy: more than a second of frames waits for it");
    }
}

bool Bench::line_busy() const { return writer_.busy(); }

void Bench::line_news(const motion::LineNews& news) {
    const std::lock_guard deaf(news_mutex_);
    if (deaf_) {
        return;
    }
    switch (news.kind) {
    case motion::LineNews::Kind::lost:
    case motion::LineNews::Kind::opening_failed:
        // Kept as the latest: a page opened later learns it too.
        hub_.publish_latest("line", {{"type", "line"}, {"state", "down"}, {"reason", news.reason}});
        break;
    case motion::LineNews::Kind::back: {
        // The writer has queued the stops of everything that moved: what
        // was held is let go, so nothing sets it moving again unasked.
        const std::lock_guard lock(mutex_);
        for (const DomeAddress address : addresses_) {
            holds_.let_go(address);
        }
        hub_.publish_latest("line", {{"type", "line"}, {"state", "up"}});
        break;
    }
    }
}

std::string Bench::line_state() const {
    return writer_.state() == motion::LineState::up ? "up" : "down";
}

bool Bench::move(DomeAddress address, std::int32_t pan, std::int32_t tilt, std::int32_t zoom) {
    const std::lock_guard lock(mutex_);
    const motion::Demand demand{pan, tilt, zoom};
    // A renewal sends nothing and a demand at rest is a stop: both pass.
    if (!demand.rest() && holds_.held(address) != demand) {
        refuse_while_busy();
    }
    switch (holds_.hold(address, demand, motion::Clock::now())) {
    case motion::HoldOutcome::started:
        apply(address, make_request(RequestKind::move, pan, tilt, zoom));
        holds_changed_.notify_all();
        return true;
    case motion::HoldOutcome::renewed:
        return true;
    case motion::HoldOutcome::released:
        apply(address, make_request(RequestKind::move, pan, tilt, zoom));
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
    if (!lock.owns_lock() || writer_.state() != motion::LineState::up || demand.rest() ||
        holds_.held(address) != demand) {
        return std::nullopt;
    }
    return holds_.hold(address, demand, motion::Clock::now()) == motion::HoldOutcome::renewed;
}

std::int32_t Bench::execute(DomeAddress address, std::int32_t command, std::int32_t value) {
    const std::lock_guard lock(mutex_);
    const Request request = make_request(RequestKind::exec, command, value);
    if (command != SPEED_DOME_COMMAND_FOCUS && command != SPEED_DOME_COMMAND_IRIS) {
        refuse_while_busy();
        return apply(address, request);
    }
    const motion::Drive drive =
        command == SPEED_DOME_COMMAND_FOCUS ? motion::Drive::focus : motion::Drive::iris;
    const int sign = (value > 0) - (value < 0);
    if (sign != 0 && holds_.held_drive(address, drive) != sign) {
        refuse_while_busy();
    }
    switch (holds_.hold_drive(address, drive, sign, motion::Clock::now())) {
    case motion::HoldOutcome::started:
        holds_changed_.notify_all();
        break;
    case motion::HoldOutcome::renewed:
    case motion::HoldOutcome::refused:
        return 0;
    case motion::HoldOutcome::released:
        break;
    }
    return apply(address, request);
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

motion::Axes axes_of(motion::Drive drive) {
    motion::Axes axes;
    axes.set(drive == motion::Drive::pan ? motion::Axis::pan : motion::Axis::tilt, true);
    return axes;
}

}  // namespace

void Bench::event(DomeAddress address, const std::string& id, bool press) {
    const std::lock_guard lock(mutex_);
    // A direction key pans or tilts until it is let go, and is held as a
    // drive is: the page presses it again to renew it, which sends nothing,
    // and one not renewed in time is stopped.
    const std::optional<DirectionKey> key = direction_key(id);
    if (press) {
        if (key && holds_.held_drive(address, key->drive) == key->sign) {
            holds_.hold_drive(address, key->drive, key->sign, motion::Clock::now());
            return;
        }
        refuse_while_busy();
    }
    apply(address, make_element_request(press ? RequestKind::press : RequestKind::release, id));
    if (key) {
        const motion::HoldOutcome held =
            holds_.hold_drive(address, key->drive, press ? key->sign : 0, motion::Clock::now());
        if (held == motion::HoldOutcome::started) {
            holds_changed_.notify_all();
        }
        if (!press && sessions_.moving(address, axes_of(key->drive))) {
            sessions_.stop(address, axes_of(key->drive));
            publish_trace();
        }
    }
    // A checkable element is checked while it is pressed in.
    std::map<std::string, bool>& checked = checked_[address];
    if (auto element = checked.find(id); element != checked.end()) {
        element->second = press;
        publish_checked(address);
    }
}

void Bench::stop_all() {
    std::exception_ptr failure;
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
        holds_.close();
        try {
            sessions_.stop_all();
        } catch (...) {
            failure = std::current_exception();
        }
        publish_trace();
    }
    holds_changed_.notify_all();
    // No lock held: the stops go out at the line's pace.
    writer_.drain();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The one repeater: held demands again on their rhythm, and what was not
// renewed in time stopped. Waits with the bench's lock released.
void Bench::keep_holds() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
        const std::optional<motion::Clock::time_point> due = holds_.next_due();
        if (!due) {
            holds_changed_.wait(lock);
            continue;
        }
        if (motion::Clock::now() < *due) {
            holds_changed_.wait_until(lock, *due);
            continue;
        }
        const motion::DueWork work = holds_.due(motion::Clock::now());
        for (const motion::Expired& expired : work.expired) {
            std::string stopped;
            if (expired.drive == motion::Drive::pan || expired.drive == motion::Drive::tilt) {
                // The panel's key let go of: its axis stopped as the release would.
                const motion::Axes axes = axes_of(*expired.drive);
                if (sessions_.moving(expired.address, axes)) {
                    sessions_.stop(expired.address, axes);
                    publish_trace();
                }
                stopped = *expired.drive == motion::Drive::pan ? "the panel's pan key"
                                                               : "the panel's tilt key";
            } else {
                const Request stop = !expired.drive ? make_request(RequestKind::move, 0, 0, 0)
                                     : *expired.drive == motion::Drive::focus
                                         ? make_request(RequestKind::focus, 0)
                                         : make_request(RequestKind::iris, 0);
                apply(expired.address, stop);
                stopped = stop.text;
            }
            hub_.publish({{"type", "note"},
                          {"address", expired.address},
                          {"text", "no renewal for 500 ms: " + stopped}});
        }
        for (const motion::DueRepeat& repeat : work.repeats) {
            apply(repeat.address,
                  make_request(RequestKind::move, repeat.demand.pan, repeat.demand.tilt,
                               repeat.demand.zoom),
                  motion::Priority::repeat);
        }
    }
}

void Bench::read_trace_from(DriverTrace* trace) {
    const std::lock_guard lock(mutex_);
    trace_ = trace;
}

void Bench::publish_trace() {
    if (trace_ == nullptr) {
        return;
    }
    partial_trace_ += trace_->take();
    // Whole lines only; a line still being written waits for its end.
    for (std::size_t end; (end = partial_trace_.find('\n')) != std::string::npos;) {
        std::string text = partial_trace_.substr(0, end);
        partial_trace_.erase(0, end + 1);
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        hub_.publish({{"type", "trace"}, {"source", "driver"}, {"text", text}});
    }
}

void Bench::publish_checked(DomeAddress address) {
    hub_.publish_latest("panel " + std::to_string(address),
                        {{"type", "panel"}, {"address", address}, {"checked", checked_[address]}});
}

}  // namespace domectl::web
