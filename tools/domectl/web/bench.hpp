// SPDX-License-Identifier: Apache-2.0
#pragma once
// The host side of the web bench: one driver instance per offered dome, the
// frames they hand over sent down the line (through the motion room's
// writer, at the line's pace) or, with no line, fed to the dome model, and
// everything that happens published as events. Held demands are the room's:
// a page renews what it holds, and what it stops renewing is stopped.
//
// One lock, the bench's, guards the driver instances and the holds; it is
// never held while anything waits for the line (the writer only queues).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "caps/capabilities_document.hpp"
#include "host/addresses.hpp"
#include "host/dome_sessions.hpp"
#include "host/driver_library.hpp"
#include "host/frame_sink.hpp"
#include "line/dome_state.hpp"
#include "motion/held_demands.hpp"
#include "motion/line_writer.hpp"
#include "motion/reopening_end.hpp"
#include "platform/driver_trace.hpp"
#include "platform/serial_port.hpp"
#include "web/event_hub.hpp"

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
    // loss gets its stops.
    Bench(const DriverLibrary& driver, const CapabilitiesDocument& capabilities,
          std::vector<DomeAddress> addresses, std::unique_ptr<SerialPort> port,
          motion::ReopeningEnd::Opener reopen, const LineSettings& settings, EventHub& hub);
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;
    ~Bench() override;

    const std::vector<DomeAddress>& addresses() const { return addresses_; }
    EventHub& hub() const { return hub_; }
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
    // What may still be moving because its stop could not be written.
    std::map<std::uint8_t, motion::Axes> unstopped() const { return writer_.log().unstopped(); }

    // From now on the driver's trace lines are taken from trace (a capture)
    // and published; null leaves them where they go.
    void read_trace_from(DriverTrace* trace);

    // The end: nothing is held or taken any more, every motion on every
    // dome is stopped, and the stops are on the line when it returns.
    void stop_all();

  private:
    class End;

    std::int32_t apply(DomeAddress address, const Request& request,
                       motion::Priority priority = motion::Priority::change);
    void refuse_while_busy() const;
    void publish_trace();
    void publish_checked(DomeAddress address);
    void keep_holds();
    // The writer's news of the line: shown on the page; once it is back
    // (the writer has queued the stops owed) nothing is held any more.
    void line_news(const motion::LineNews& news) override;

    const CapabilitiesDocument& capabilities_;
    const std::vector<DomeAddress> addresses_;
    std::unique_ptr<motion::ReopeningEnd> port_;
    DriverTrace* trace_ = nullptr;
    EventHub& hub_;

    // Taken by line_news; once deaf_ is set (the end) no news reaches the
    // members the writer's thread would otherwise outlive.
    std::mutex news_mutex_;
    bool deaf_ = false;
    std::unique_ptr<End> end_;
    std::optional<DomeModel> model_;
    motion::LineWriter writer_;
    motion::WriterSink line_;
    std::mutex mutex_;  // one request at a time, on every instance
    std::condition_variable holds_changed_;
    DomeSessions sessions_;
    motion::HeldDemands holds_;
    bool ending_ = false;
    // The checked state of each checkable panel element, per dome.
    std::map<DomeAddress, std::map<std::string, bool>> checked_;
    std::string partial_trace_;
    std::thread repeater_;
};

}  // namespace domectl::web
