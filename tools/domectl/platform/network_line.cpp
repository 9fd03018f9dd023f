// SPDX-License-Identifier: Apache-2.0
// A line on a serial device server: the frames go down a TCP connection as
// they are (tcp://) or as Telnet data (rfc2217://), and what the server
// reads from its port comes back the same way.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "errors.hpp"
#include "platform/line_openers.hpp"
#include "platform/tcp_stream.hpp"
#include "platform/telnet_client.hpp"

namespace domectl {

namespace {

using Clock = std::chrono::steady_clock;

// Connecting and the settings' answers: a device server on the site's
// network answers in milliseconds; one that takes seconds is not there.
constexpr std::chrono::milliseconds CONNECT_TIME(5000);
constexpr std::chrono::milliseconds NEGOTIATION_TIME(5000);
// Up means the connection holds. A server that turns a connection away
// (ser2net while another holds its port: "Port already in use") accepts it
// and closes it within milliseconds, with or without a line of text; one
// that still holds after this wait is a connection the server has given its
// port. Long enough for a server on a slow link to say no, short enough that
// an opening still takes well under a second.
constexpr std::chrono::milliseconds SETTLE_TIME(300);
// A write's bytes acknowledged by the server within this, or the line is
// lost: far above any round trip of a site's network, and short enough that
// a line that stalls while frames wait is known lost within 2 s of the
// stall (the frame that meets it may wait up to 100 ms for its turn).
constexpr std::chrono::milliseconds ACKNOWLEDGE_TIME(1800);
// Waits of the opening are cut into slices this long, for a cancel to be
// seen.
constexpr std::chrono::milliseconds SLICE(20);
// Line bytes that arrive while the settings are agreed are kept for the
// first read, up to this many.
constexpr std::size_t EARLY_BYTES = 4096;

std::chrono::milliseconds left_until(Clock::time_point deadline) {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

std::string announced(const LineSettings& settings) {
    return std::to_string(settings.baud) + " " + std::to_string(settings.data_bits) +
           settings.parity + std::to_string(settings.stop_bits);
}

class NetworkLine final : public SerialPort {
  public:
    NetworkLine(const PortSpec& spec, const LineSettings& settings, const OpeningCancel* cancel)
        : stream_(spec.host, spec.port, spec.name(), CONNECT_TIME, cancel), cancel_(cancel) {
        if (spec.kind == LineKind::rfc2217) {
            telnet_.emplace();
            take_the_port(settings);
        }
        settle();
    }

    // Once written, the bytes count only when the server has acknowledged
    // them: a frame the connection still holds may never arrive. A line lost
    // here is broken off with a reset, so that nothing it held reaches the
    // dome later, out of its time.
    void write_and_drain(std::span<const std::uint8_t> bytes) override {
        const std::lock_guard lock(sending_);
        writing_since_.store(Clock::now().time_since_epoch().count());
        try {
            // A server that went away while we were quiet: the write would
            // go nowhere and still succeed once.
            stream_.check_open();
            if (!telnet_) {
                stream_.send_all(bytes);
            } else {
                wire_.clear();
                TelnetClient::escape(bytes, wire_);
                stream_.send_all(wire_);
            }
            stream_.wait_acknowledged(ACKNOWLEDGE_TIME);
        } catch (const LineLost&) {
            writing_since_.store(0);
            stream_.abort();
            throw;
        }
        writing_since_.store(0);
    }

    // Closed or reset by the server, given up by the system (no answer to
    // keep-alive probes or to sent bytes for 2 s), or a write stalled past
    // its bound: seen at once, without a byte taken from the reader.
    void check() override {
        try {
            stream_.check_open();
            const auto since = writing_since_.load();
            if (since != 0 && Clock::now().time_since_epoch().count() - since >
                                  std::chrono::duration_cast<Clock::duration>(
                                      ACKNOWLEDGE_TIME + std::chrono::milliseconds(500))
                                      .count()) {
                stream_.abort();
                throw LineLost(stream_.name() + ": connection lost (a write has waited " +
                               std::to_string((ACKNOWLEDGE_TIME.count() + 500) / 1000) + " s)");
            }
        } catch (const LineLost&) {
            stream_.abort();
            throw;
        }
    }

    std::optional<std::size_t> read_some(std::span<std::uint8_t> into,
                                         std::chrono::milliseconds timeout) override {
        if (!early_.empty()) {
            const std::size_t count = std::min(into.size(), early_.size());
            std::copy_n(early_.begin(), count, into.begin());
            early_.erase(early_.begin(), early_.begin() + static_cast<std::ptrdiff_t>(count));
            return count;
        }
        const Clock::time_point deadline = Clock::now() + timeout;
        try {
            for (;;) {
                const std::size_t count = stream_.receive(into, left_until(deadline));
                if (count == 0) {
                    return 0;
                }
                const std::size_t payload = telnet_ ? take_telnet(into.first(count)) : count;
                // Only Telnet commands came: the wait goes on.
                if (payload > 0 || Clock::now() >= deadline) {
                    return payload;
                }
            }
        } catch (const LineLost&) {
            // Lost to the reader first: what the writer left in it goes too.
            stream_.abort();
            throw;
        }
    }

  private:
    // The payload among the bytes, moved to their front; while the port is
    // being taken, kept for the first read before an answer can fail.
    std::size_t take_telnet(std::span<std::uint8_t> bytes, bool opening = false) {
        replies_.clear();
        const std::size_t payload = telnet_->receive(bytes, replies_);
        if (opening) {
            keep_early(bytes.first(payload));
        }
        if (!replies_.empty()) {
            const std::lock_guard lock(sending_);
            stream_.send_all(replies_);
        }
        return payload;
    }

    // The option asked for and the four settings with it, in one write: the
    // server takes them in order, so the settings find the option agreed
    // (or are ignored with it refused). Then the answers are checked: a
    // server that sets something else would garble every frame.
    void take_the_port(const LineSettings& settings) {
        const Clock::time_point deadline = Clock::now() + NEGOTIATION_TIME;
        try {
            std::vector<std::uint8_t> asked = telnet_->opening();
            const std::vector<std::uint8_t> line = TelnetClient::line_settings(settings);
            asked.insert(asked.end(), line.begin(), line.end());
            stream_.send_all(asked);
            wait_until(
                deadline, [&] { return telnet_->com_port() != TelnetClient::ComPort::asked; },
                "no Telnet answer to COM port control (is it a raw TCP port? then use tcp://)");
            if (telnet_->com_port() == TelnetClient::ComPort::refused) {
                throw cannot_use(
                    "the server refuses COM port control (for a raw TCP port use tcp://)");
            }
            wait_until(
                deadline, [&] { return telnet_->answers().complete(); },
                "the server does not answer the line settings");
        } catch (const LineLost&) {
            // ser2net, for one, says why in a line of text before it closes.
            keep_what_is_left();
            throw cannot_use("the server closed the connection" + what_it_said());
        }
        if (!telnet_->answers().match(settings)) {
            throw cannot_use("the server does not take the line settings " + announced(settings));
        }
    }

    // The connection watched for SETTLE_TIME: a server that closes it in that
    // time has turned it away, and says why, as ser2net does, in the text
    // it sent first. Line bytes that come meanwhile are kept for the first
    // read.
    void settle() {
        const Clock::time_point deadline = Clock::now() + SETTLE_TIME;
        std::vector<std::uint8_t> buffer(512);
        try {
            for (std::chrono::milliseconds left; (left = left_until(deadline)).count() > 0;) {
                called_off();
                const std::size_t count = stream_.receive(buffer, std::min(left, SLICE));
                if (telnet_) {
                    (void)take_telnet(std::span(buffer).first(count), true);
                } else {
                    keep_early(std::span(buffer).first(count));
                }
            }
            stream_.check_open();
        } catch (const LineLost&) {
            keep_what_is_left();
            throw cannot_use("the server closed the connection" + what_it_said());
        }
    }

    void called_off() const {
        if (opening_called_off(cancel_)) {
            throw OpeningCancelled("cannot use " + stream_.name() +
                                   " as a serial line: called off");
        }
    }

    // What the server sent before it closed, when a write found it closed.
    void keep_what_is_left() {
        try {
            std::vector<std::uint8_t> buffer(512);
            while (std::size_t count = stream_.receive(buffer, std::chrono::milliseconds(0))) {
                if (telnet_) {
                    (void)take_telnet(std::span(buffer).first(count), true);
                } else {
                    keep_early(std::span(buffer).first(count));
                }
            }
        } catch (const IoError&) {
        }
    }

    void keep_early(std::span<const std::uint8_t> payload) {
        const std::size_t room = EARLY_BYTES - std::min(EARLY_BYTES, early_.size());
        early_.insert(
            early_.end(), payload.begin(),
            payload.begin() + static_cast<std::ptrdiff_t>(std::min(payload.size(), room)));
    }

    // The text that came before the close, as a message may show it.
    std::string what_it_said() const {
        std::string text(early_.begin(), early_.end());
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
            text.pop_back();
        }
        return text.empty() ? "" : " (it said '" + shown(text) + "')";
    }

    template <typename Done>
    void wait_until(Clock::time_point deadline, Done done, const std::string& otherwise) {
        std::vector<std::uint8_t> buffer(512);
        while (!done()) {
            const std::chrono::milliseconds left = left_until(deadline);
            if (left.count() == 0) {
                throw cannot_use(otherwise);
            }
            called_off();
            const std::size_t count = stream_.receive(buffer, std::min(left, SLICE));
            (void)take_telnet(std::span(buffer).first(count), true);
        }
    }

    IoError cannot_use(const std::string& what) const {
        return IoError("cannot use " + stream_.name() + " as a serial line: " + what);
    }

    TcpStream stream_;
    // Looked at while opening only (the caller's, it may be gone later).
    const OpeningCancel* cancel_;
    std::optional<TelnetClient> telnet_;
    std::mutex sending_;
    // When the write under way began (the steady clock's count), 0 while
    // none is: check() on another thread sees a write stalled.
    std::atomic<Clock::rep> writing_since_{0};
    std::vector<std::uint8_t> wire_;
    std::vector<std::uint8_t> replies_;
    std::vector<std::uint8_t> early_;
};

}  // namespace

std::unique_ptr<SerialPort> open_network_line(const PortSpec& spec, const LineSettings& settings,
                                              const OpeningCancel* cancel) {
    return std::make_unique<NetworkLine>(spec, settings, cancel);
}

}  // namespace domectl
