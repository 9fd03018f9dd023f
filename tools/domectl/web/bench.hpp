// SPDX-License-Identifier: Apache-2.0
#pragma once
// The host side of the web bench: one driver instance per offered dome, the
// frames they hand over sent down the line (through the motion room's
// writer, at the line's pace) or, with no line, fed to the dome model, and
// everything that happens published as events. Held demands are the room's:
// a page renews what it holds, and what it stops renewing is stopped.
//
// A thin composition of pieces that each do one job and call only down:
// the drivers (bench_drivers), the held demands and their repeater
// (hold_repeater), the line's end (bench_line) and the events
// (bench_events). The line's news come up through LineListener, which the
// bench implements: it follows the line's state.
//
// One lock, the bench's, guards the driver instances and the holds; it is
// never held while anything waits for the line (the writer only queues).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "caps/capabilities_document.hpp"
#include "host/addresses.hpp"
#include "host/driver_library.hpp"
#include "motion/line_writer.hpp"
#include "motion/reopening_end.hpp"
#include "platform/driver_trace.hpp"
#include "platform/serial_port.hpp"
#include "web/bench_drivers.hpp"
#include "web/bench_events.hpp"
#include "web/bench_line.hpp"
#include "web/event_hub.hpp"
#include "web/hold_repeater.hpp"

namespace domectl::web {

// More than the backlog bound waits for the line: the request is refused,
// nothing of it sent.
class LineBusy : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Bench final : public motion::LineListener {
  public:
    // port null: no line, the frames go only into the dome model. With a
    // line or without, each dome's state in the model is published: what
    // the frames sent told it. settings pace the port; a lost port is opened
    // again by reopen, and once it is back every dome that moved before the
    // loss gets its stops. line is the line's number (from 1) in the
    // events, for a command with several lines (web/bench_lines.hpp).
    Bench(const DriverLibrary& driver, const CapabilitiesDocument& capabilities,
          std::vector<DomeAddress> addresses, std::unique_ptr<SerialPort> port,
          motion::ReopeningEnd::Opener reopen, const LineSettings& settings, EventHub& hub,
          int line);
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;
    ~Bench() override;

    const std::vector<DomeAddress>& addresses() const { return addresses_; }
    EventHub& hub() const { return events_.hub(); }
    bool offers(DomeAddress address) const;
    bool has_element(const std::string& id) const;

    // One request each, to the dome's own driver instance; any thread; none
    // waits for the line. Throws LineBusy for anything but a stop while the
    // line is busy.
    //
    // A demand not at rest is held: the same again renews it (nothing is
    // sent), and one not renewed within 500 ms is stopped. Returns whether
    // it is held.
    bool move(DomeAddress address, std::int32_t pan, std::int32_t tilt, std::int32_t zoom);
    // The renewal of the demand held, without waiting: true when it was
    // one; none when the bench is taken (its lock held) or the demand is
    // not the one held, which move() then decides.
    std::optional<bool> renew(DomeAddress address, std::int32_t pan, std::int32_t tilt,
                              std::int32_t zoom);
    // Focus and iris (19 and 20) driving are held the same way: the same
    // value again renews the drive.
    std::int32_t execute(DomeAddress address, std::int32_t command, std::int32_t value);
    // The release of a direction key stops its axis: the page lets go.
    void event(DomeAddress address, const std::string& id, bool press);

    // The line's state for the page: true while more than the backlog
    // bound waits.
    bool line_busy() const;
    // "up", or "down" from the moment the line's writer found it lost (a
    // hang-up, a lost connection) until it is open again; any thread.
    std::string line_state() const;
    // As the line's writer has it: up, reopening (lost, being opened
    // again) or down (lost, no longer opened again: the end).
    motion::LineState line_condition() const { return writer_.state(); }
    // Why the line was lost, or the last opening since failed; empty while
    // it is up.
    std::string line_reason() const;
    // What may still be moving because its stop could not be written.
    std::map<std::uint8_t, motion::Axes> unstopped() const { return writer_.log().unstopped(); }

    // From now on the driver's trace lines are taken from trace (a
    // capture's, shared by every line) and published; null leaves them
    // where they go.
    void read_trace_from(TraceLines* trace);

    // The end: nothing is held or taken any more, every motion on every
    // dome is stopped, and the stops are on the line when it returns.
    void stop_all();

  private:
    void refuse_while_busy() const;
    void publish_checked(DomeAddress address);
    // The writer's news of the line: shown on the page; once it is back
    // (the writer has queued the stops owed) nothing is held any more.
    void line_news(const motion::LineNews& news) override;

    // Declared so that nothing outlives what it uses: members go in the
    // reverse order. The writer's thread (in writer_) calls end_ (the port,
    // the model, events_) and line_news (the locks, repeater_), all
    // declared above it; the drivers send through line_ into writer_, so
    // they go first. The repeater's thread uses the drivers, declared
    // below it: the destructor stops it before any member goes.
    const CapabilitiesDocument& capabilities_;
    const std::vector<DomeAddress> addresses_;
    BenchEvents events_;
    // Taken by line_news; once deaf_ is set (the end) no news is published.
    mutable std::mutex news_mutex_;
    bool deaf_ = false;
    std::string reason_;  // why the line is down
    std::mutex mutex_;  // one request at a time, on every instance
    HoldRepeater repeater_;
    // The checked state of each checkable panel element, per dome.
    std::map<DomeAddress, std::map<std::string, bool>> checked_;
    BenchLineEnd end_;
    motion::LineWriter writer_;
    motion::WriterSink line_;
    BenchDrivers drivers_;
};

}  // namespace domectl::web
