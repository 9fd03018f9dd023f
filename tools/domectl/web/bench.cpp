// SPDX-License-Identifier: Apache-2.0
#include "web/bench.hpp"

#include <algorithm>

#include "line/frame_describer.hpp"

namespace domectl::web {

using nlohmann::json;

namespace {

Request numbered(RequestKind kind, std::string text, std::int32_t a, std::int32_t b = 0,
                 std::int32_t c = 0) {
    Request request;
    request.kind = kind;
    request.text = std::move(text);
    request.numbers[0] = a;
    request.numbers[1] = b;
    request.numbers[2] = c;
    return request;
}

json optional_number(const std::optional<int>& value) {
    return value ? json(*value) : json(nullptr);
}

json state_event(std::uint8_t address, const DomeState& state) {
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

struct Bench::Dome {
    std::uint8_t address = 0;
    std::unique_ptr<DriverSession> session;
    // What stop_all has to end.
    bool moved = false;
    bool focus_moved = false;
    bool iris_moved = false;
    std::map<std::string, bool> checked;
};

// Frames in line order: the trace lines written before a frame are
// published before it, then the frame goes to the line or the model.
class Bench::Sink final : public FrameSink {
  public:
    explicit Sink(Bench& bench) : bench_(bench) {}

    void frame(std::span<const std::uint8_t> bytes) override {
        bench_.publish_trace();
        if (bench_.port_ != nullptr) {
            bench_.port_->write_and_drain(bytes);
        }
        bench_.hub_.publish({{"type", "frame"},
                             {"address", bytes[0]},
                             {"hex", hex_bytes(bytes)},
                             {"meaning", describe_frame(bytes)}});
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

Bench::Bench(const DriverLibrary& driver, const CapabilitiesDocument& capabilities,
             std::vector<std::uint8_t> addresses, SerialPort* port, EventHub& hub)
    : driver_(driver),
      capabilities_(capabilities),
      addresses_(std::move(addresses)),
      port_(port),
      hub_(hub),
      sink_(std::make_unique<Sink>(*this)) {
    if (port_ == nullptr) {
        model_.emplace();
    }
    for (std::uint8_t address : addresses_) {
        publish_checked(dome(address));
    }
}

Bench::~Bench() = default;

bool Bench::offers(std::uint8_t address) const {
    return std::find(addresses_.begin(), addresses_.end(), address) != addresses_.end();
}

bool Bench::has_element(const std::string& id) const {
    return std::any_of(capabilities_.elements.begin(), capabilities_.elements.end(),
                       [&](const PanelElement& element) { return element.id == id; });
}

Bench::Dome& Bench::dome(std::uint8_t address) {
    std::unique_ptr<Dome>& slot = domes_[address];
    if (!slot) {
        slot = std::make_unique<Dome>();
        slot->address = address;
        const std::string parameters = "<parameters><parameter name='address'>" +
                                       std::to_string(address) + "</parameter></parameters>";
        slot->session = std::make_unique<DriverSession>(driver_, parameters.c_str(), *sink_);
        for (const PanelElement& element : capabilities_.elements) {
            if (element.checked) {
                slot->checked[element.id] = *element.checked;
            }
        }
    }
    return *slot;
}

std::int32_t Bench::apply(Dome& target, const Request& request) {
    std::int32_t result = 0;
    try {
        result = target.session->apply(request);
    } catch (...) {
        publish_trace();
        throw;
    }
    publish_trace();
    if (result != 0) {
        hub_.publish({{"type", "refusal"},
                      {"address", target.address},
                      {"request", request.text},
                      {"result", result},
                      {"meaning", refusal_meaning(result)}});
    }
    return result;
}

void Bench::move(std::uint8_t address, std::int32_t pan, std::int32_t tilt, std::int32_t zoom) {
    const std::lock_guard lock(mutex_);
    Dome& target = dome(address);
    target.moved = target.moved || pan != 0 || tilt != 0 || zoom != 0;
    apply(target, numbered(RequestKind::move,
                           "move " + std::to_string(pan) + ' ' + std::to_string(tilt) + ' ' +
                               std::to_string(zoom),
                           pan, tilt, zoom));
}

std::int32_t Bench::execute(std::uint8_t address, std::int32_t command, std::int32_t value) {
    const std::lock_guard lock(mutex_);
    Dome& target = dome(address);
    const std::int32_t result =
        apply(target, numbered(RequestKind::exec,
                               "exec " + std::to_string(command) + ' ' + std::to_string(value),
                               command, value));
    // Focus (19) and iris (20) keep going until their stop.
    if (result == 0 && value != 0) {
        target.focus_moved = target.focus_moved || command == 19;
        target.iris_moved = target.iris_moved || command == 20;
    }
    return result;
}

void Bench::event(std::uint8_t address, const std::string& id, bool press) {
    const std::lock_guard lock(mutex_);
    Dome& target = dome(address);
    Request request;
    request.kind = press ? RequestKind::press : RequestKind::release;
    request.text = (press ? "press " : "release ") + id;
    request.element = id;
    // The panel's arrows move the dome with no stop of their own.
    target.moved = target.moved || press;
    apply(target, request);
    // A checkable element is checked while it is pressed in.
    if (auto checked = target.checked.find(id); checked != target.checked.end()) {
        checked->second = press;
        publish_checked(target);
    }
}

void Bench::stop_all() {
    const std::lock_guard lock(mutex_);
    for (auto& [address, target] : domes_) {
        if (target->moved) {
            apply(*target, numbered(RequestKind::move, "move 0 0 0", 0, 0, 0));
        }
        if (target->focus_moved) {
            apply(*target, numbered(RequestKind::focus, "focus 0", 0));
        }
        if (target->iris_moved) {
            apply(*target, numbered(RequestKind::iris, "iris 0", 0));
        }
        target->moved = target->focus_moved = target->iris_moved = false;
    }
}

void Bench::read_trace_from(OutputCapture* trace) {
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

void Bench::publish_checked(const Dome& target) {
    hub_.publish_latest(
        "panel " + std::to_string(target.address),
        {{"type", "panel"}, {"address", target.address}, {"checked", target.checked}});
}

}  // namespace domectl::web
