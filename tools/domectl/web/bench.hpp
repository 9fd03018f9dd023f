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
#include "host/driver_library.hpp"
#include "host/driver_session.hpp"
#include "host/frame_sink.hpp"
#include "line/dome_state.hpp"
#include "platform/output_capture.hpp"
#include "platform/serial_port.hpp"
#include "web/event_hub.hpp"

namespace domectl::web {

class Bench {
  public:
    // port null: no line, the frames go into the dome model and each dome's
    // state is published.
    Bench(const DriverLibrary& driver, const CapabilitiesDocument& capabilities,
          std::vector<std::uint8_t> addresses, SerialPort* port, EventHub& hub);
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;
    ~Bench();

    const std::vector<std::uint8_t>& addresses() const { return addresses_; }
    bool offers(std::uint8_t address) const;
    bool has_element(const std::string& id) const;

    // One request each, to the dome's own driver instance; any thread.
    // Throws what the line threw (IoError).
    void move(std::uint8_t address, std::int32_t pan, std::int32_t tilt, std::int32_t zoom);
    std::int32_t execute(std::uint8_t address, std::int32_t command, std::int32_t value);
    void event(std::uint8_t address, const std::string& id, bool press);

    // From now on the driver's trace lines are read from trace (null: left
    // on standard output).
    void read_trace_from(OutputCapture* trace);

    // Ends every motion started on every dome: move 0 0 0, and focus and
    // iris stopped where they were set going.
    void stop_all();

  private:
    struct Dome;
    class Sink;

    Dome& dome(std::uint8_t address);
    std::int32_t apply(Dome& dome, const Request& request);
    void publish_trace();
    void publish_checked(const Dome& dome);

    const DriverLibrary& driver_;
    const CapabilitiesDocument& capabilities_;
    const std::vector<std::uint8_t> addresses_;
    SerialPort* port_;
    OutputCapture* trace_ = nullptr;
    EventHub& hub_;

    std::mutex mutex_;  // one request at a time, on every instance
    std::unique_ptr<Sink> sink_;
    std::optional<DomeModel> model_;
    std::map<std::uint8_t, std::unique_ptr<Dome>> domes_;
    std::string partial_trace_;
};

}  // namespace domectl::web
