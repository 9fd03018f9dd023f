// SPDX-License-Identifier: Apache-2.0
#pragma once
// The host side of the web bench: one driver instance per offered dome, the
// frames they hand over sent down the line or, with no line, fed to the
// dome model, and everything that happens published as events.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "caps/capabilities_document.hpp"
#include "host/addresses.hpp"
#include "host/dome_sessions.hpp"
#include "host/driver_library.hpp"
#include "host/frame_sink.hpp"
#include "line/dome_state.hpp"
#include "platform/driver_trace.hpp"
#include "platform/serial_port.hpp"
#include "web/event_hub.hpp"

namespace domectl::web {

class Bench {
  public:
    // port null: no line, the frames go into the dome model and each dome's
    // state is published.
    Bench(const DriverLibrary& driver, const CapabilitiesDocument& capabilities,
          std::vector<DomeAddress> addresses, SerialPort* port, EventHub& hub);
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;
    ~Bench();

    const std::vector<DomeAddress>& addresses() const { return addresses_; }
    bool offers(DomeAddress address) const;
    bool has_element(const std::string& id) const;

    // One request each, to the dome's own driver instance; any thread.
    // Throws what the line threw (IoError).
    void move(DomeAddress address, std::int32_t pan, std::int32_t tilt, std::int32_t zoom);
    std::int32_t execute(DomeAddress address, std::int32_t command, std::int32_t value);
    void event(DomeAddress address, const std::string& id, bool press);

    // From now on the driver's trace lines are taken from trace (a capture)
    // and published; null leaves them where they go.
    void read_trace_from(DriverTrace* trace);

    // Ends every motion started on every dome and not stopped yet: move 0 0
    // 0, and focus and iris stopped where they were set going.
    void stop_all();

  private:
    class Sink;

    std::int32_t apply(DomeAddress address, const Request& request);
    void publish_trace();
    void publish_checked(DomeAddress address);

    const CapabilitiesDocument& capabilities_;
    const std::vector<DomeAddress> addresses_;
    SerialPort* port_;
    DriverTrace* trace_ = nullptr;
    EventHub& hub_;

    std::mutex mutex_;  // one request at a time, on every instance
    std::unique_ptr<Sink> sink_;
    std::optional<DomeModel> model_;
    DomeSessions sessions_;
    // The checked state of each checkable panel element, per dome.
    std::map<DomeAddress, std::map<std::string, bool>> checked_;
    std::string partial_trace_;
};

}  // namespace domectl::web
