// SPDX-License-Identifier: Apache-2.0
#pragma once
// A serial line opened for the dome: termios here, the Win32 COM API on
// Windows. Each platform has its own, in platform/<os>/serial_port.cpp.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/byte_source.hpp"
#include "platform/line_settings.hpp"

namespace domectl {

// Both ways: the frames are written to it, and it is a source of the bytes
// that come in (read_some waits as ByteSource says).
class SerialPort : public ByteSource {
  public:
    // Writes every byte as given and returns once they have left for the
    // line. Throws IoError.
    virtual void write_and_drain(std::span<const std::uint8_t> bytes) = 0;
};

// Opens the device raw, no byte translated, with the given settings. Throws
// IoError naming the device and the reason.
std::unique_ptr<SerialPort> open_serial_port(const std::string& device,
                                             const LineSettings& settings);

#if !defined(_WIN32)
// What lets a user open a device the system refused them: joining the group
// that owns it, named (dialout on Debian). In parentheses, for the message.
std::string access_hint(const std::string& device);
#endif

}  // namespace domectl
