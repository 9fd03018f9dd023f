// SPDX-License-Identifier: Apache-2.0
#include "web/bench.hpp"

#include <algorithm>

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

// Frames in line order: the trace lines written before a frame are
// published before it, then the frame goes to the line or the model.
class Bench::Sink final : public FrameSink {
  public:
    explicit Sink(Bench& bench) : bench_(bench) {}

    void frame(std::span<const std::uint8_t> bytes, Origin /*origin*/) override {
        bench_.publish_trace();
        if (bench_.port_ != nullptr) {
            bench_.port_->write_and_drain(bytes);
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

Bench::Bench(const DriverLibrary& driver, const CapabilitiesDocument& capabilities,
             std::vector<DomeAddress> addresses, SerialPort* port, EventHub& hub)
    : capabilities_(capabilities),
      addresses_(std::move(addresses)),
      port_(port),
      hub_(hub),
      sink_(std::make_unique<Sink>(*this)),
      sessions_(driver, *sink_, addresses_.front(), address_parameters(addresses_.front())) {
    if (port_ == nullptr) {
        model_.emplace();
    }
    for (DomeAddress address : addresses_) {
        for (const PanelButton& element : capabilities_.elements) {
            if (element.checked) {
                checked_[address][element.id] = *element.checked;
            }
        }
        publish_checked(address);
    }
}

Bench::~Bench() = default;

bool Bench::offers(DomeAddress address) const {
    return std::find(addresses_.begin(), addresses_.end(), address) != addresses_.end();
}

bool Bench::has_element(const std::string& id) const {
    return std::any_of(capabilities_.elements.begin(), capabilities_.elements.end(),
                       [&](const PanelButton& element) { return element.id == id; });
}

std::int32_t Bench::apply(DomeAddress address, const Request& request) {
    std::int32_t result = 0;
    try {
        result = sessions_.apply(address, request);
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

void Bench::move(DomeAddress address, std::int32_t pan, std::int32_t tilt, std::int32_t zoom) {
    const std::lock_guard lock(mutex_);
    apply(address, make_request(RequestKind::move, pan, tilt, zoom));
}

std::int32_t Bench::execute(DomeAddress address, std::int32_t command, std::int32_t value) {
    const std::lock_guard lock(mutex_);
    return apply(address, make_request(RequestKind::exec, command, value));
}

void Bench::event(DomeAddress address, const std::string& id, bool press) {
    const std::lock_guard lock(mutex_);
    apply(address, make_element_request(press ? RequestKind::press : RequestKind::release, id));
    // A checkable element is checked while it is pressed in.
    std::map<std::string, bool>& checked = checked_[address];
    if (auto element = checked.find(id); element != checked.end()) {
        element->second = press;
        publish_checked(address);
    }
}

void Bench::stop_all() {
    const std::lock_guard lock(mutex_);
    try {
        sessions_.stop_all();
    } catch (...) {
        publish_trace();
        throw;
    }
    publish_trace();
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
