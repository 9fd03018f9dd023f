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

namespace domectl {

// Both ways: the frames are written to it, and it is a source of the bytes
// that come in (read_some waits as ByteSource says). Once the line has gone
// (a hang-up, a lost connection) writes and reads throw LineLost; opening
// it again is the way back.
class SerialPort : public ByteSource {
  public:
    // Writes every byte as given and returns once they have left for the
    // line: a local device has sent them, a device server has been handed
    // them. Throws IoError.
    virtual void write_and_drain(std::span<const std::uint8_t> bytes) = 0;
    // Throws LineLost when the line is known to be gone; never waits for long. Any thread.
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
// and gives up within seconds. Throws UsageError for a spec or options that
// cannot be used, IoError naming the line and the reason.
std::unique_ptr<SerialPort> open_serial_port(const std::string& spec, const LineSettings& settings,
                                             const SerialPortOptions& options = {});

#if !defined(_WIN32)
// What lets a user open a device the system refused them: joining the group
// that owns it, named (dialout on Debian). In parentheses, for the message.
std::string access_hint(const std::string& device);
#endif

}  // namespace domectl
