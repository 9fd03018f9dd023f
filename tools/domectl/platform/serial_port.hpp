// SPDX-License-Identifier: Apache-2.0
#pragma once
// A serial line opened for the dome: a local device (termios here, the
// Win32 COM API on Windows) or a serial device server on the network, raw
// TCP or Telnet with COM port control (platform/port_spec.hpp names them).

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/byte_source.hpp"
#include "platform/line_settings.hpp"
#include "platform/opening_cancel.hpp"

namespace domectl {

// Both ways: the frames are written to it, and it is a source of the bytes
// that come in (read_some waits as ByteSource says). Once the line has gone
// (a hang-up, an adapter pulled out, a lost, reset or stalled connection)
// writes, reads and check throw LineLost, and keep throwing it; opening it
// again is the way back. Which errors of the system are a lost line is told
// by platform/line_errors.hpp.
//
// Threads: one thread writes (write_and_drain) and one reads (read_some),
// each on its own; check may be called from any thread at any time, also
// while a write or a read is under way, and returns within a few
// milliseconds.
class SerialPort : public ByteSource {
  public:
    // Writes every byte as given and returns only once they have left: a
    // local device has sent them (tcdrain), a device server has
    // acknowledged them (every byte of the connection acknowledged by the
    // peer, SIOCOUTQ 0 on Linux). A network line waits 1.8 s at most for that;
    // then, as on any lost connection, it throws LineLost and breaks the
    // connection off with a reset, so that what it still held never reaches
    // the dome. Throws IoError for other failures.
    virtual void write_and_drain(std::span<const std::uint8_t> bytes) = 0;

    // Throws LineLost when the line is known to be gone: a device hung up
    // or removed, a connection the server closed or reset, or that the
    // system gave up (no acknowledgement or keep-alive answer for about
    // 2 s), a write stalled past its bound. Never waits, takes no byte from
    // the reader. Called about every 250 ms while the line is up, it shows
    // a server that closed a quiet line within that.
    virtual void check() {}
};

struct SerialPortOptions {
    // Linux: the UART drives the RS-485 transceiver's direction, RTS on
    // while it sends (TIOCSRS485).
    bool rs485 = false;
};

// Opens the line spec names with the given settings: a device raw, no byte
// translated; rfc2217:// sets the settings on the server's port, tcp:// and
// socket:// leave them to the server. Each call opens a line of its own
// and gives up within seconds. A device is opened by its path each time,
// so a /dev/serial/by-id/... name finds the adapter again once it is back;
// it is claimed for this process alone (TIOCEXCL and flock, root too). A
// network line counts as open only once the server has kept the connection
// for a moment (300 ms): one that the server closes at once is a failed
// opening. Throws UsageError for a spec or options that cannot be used,
// IoError naming the line and the reason, OpeningCancelled once cancel
// (when given) is cancelled or domectl is interrupted: the waits of an
// opening look at it every 20 ms.
std::unique_ptr<SerialPort> open_serial_port(const std::string& spec, const LineSettings& settings,
                                             const SerialPortOptions& options = {},
                                             const OpeningCancel* cancel = nullptr);

#if !defined(_WIN32)
// What lets a user open a device the system refused them, in parentheses
// for the message: joining the group that owns it, named (dialout on
// Debian), when that group may read and write it and is not root's;
// otherwise who may.
std::string access_hint(const std::string& device);
#endif

}  // namespace domectl
