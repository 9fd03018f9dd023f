// SPDX-License-Identifier: Apache-2.0
#pragma once
// Every line of a command that serves domes (serve, onvif): a bench each,
// with its own pace, writer and reopening, on one hub and one driver, and
// each dome on one line. A line that is lost holds up none of the others.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "caps/capabilities_document.hpp"
#include "host/addresses.hpp"
#include "host/driver_library.hpp"
#include "motion/motion_log.hpp"
#include "platform/line_settings.hpp"
#include "platform/serial_port.hpp"
#include "web/bench.hpp"
#include "web/bench_drivers.hpp"
#include "web/event_hub.hpp"

namespace domectl::web {

// One line as the command line names it: its domes, and its port (none:
// the dome model).
struct LineGiven {
    std::vector<DomeAddress> addresses;
    std::optional<std::string> port;
};

class BenchLines {
  public:
    // Every line is opened first, in the order given (the first that cannot
    // be opened throws, and nothing is made); then a bench for each. A lost
    // line is opened again as it was opened first. No dome may be on two
    // lines (the command line's reader sees to it).
    BenchLines(const DriverLibrary& driver, const CapabilitiesDocument& capabilities,
               const LineSettings& settings, const SerialPortOptions& options,
               std::vector<LineGiven> lines, EventHub& hub);
    BenchLines(const BenchLines&) = delete;
    BenchLines& operator=(const BenchLines&) = delete;
    ~BenchLines();

    // The lines, numbered from 0 here and from 1 for the user.
    std::size_t count() const { return benches_.size(); }
    const LineGiven& given(std::size_t line) const { return lines_.at(line); }
    Bench& bench(std::size_t line) const { return *benches_.at(line); }

    // Every dome offered, line after line, in the order given.
    const std::vector<DomeAddress>& addresses() const { return addresses_; }
    bool offers(DomeAddress address) const { return line_of_.count(address) != 0; }
    // The line of a dome offered.
    std::size_t line_of(DomeAddress address) const { return line_of_.at(address); }
    Bench& of(DomeAddress address) const { return bench(line_of(address)); }
    std::map<DomeAddress, Bench*> by_dome() const;
    EventHub& hub() const { return hub_; }

    // From now on the driver's trace lines are taken from trace and
    // published; null leaves them where they go.
    void read_trace_from(DriverTrace* trace);

    // The end: every dome on every line stopped, each line's stops on it
    // when it returns; the first failure is thrown once every line had its
    // turn.
    void stop_all();
    // What may still be moving on any line because its stop could not be
    // written.
    std::map<std::uint8_t, motion::Axes> unstopped() const;

  private:
    const std::vector<LineGiven> lines_;
    std::vector<DomeAddress> addresses_;
    std::map<DomeAddress, std::size_t> line_of_;
    EventHub& hub_;
    std::unique_ptr<TraceLines> trace_;
    std::vector<std::unique_ptr<Bench>> benches_;
};

}  // namespace domectl::web
