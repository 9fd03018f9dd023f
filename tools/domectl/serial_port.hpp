#pragma once
// A serial line opened for the dome: termios here, the Win32 COM API on
// Windows. Each platform has its own serial_port_*.cpp.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "capabilities_document.hpp"

namespace domectl {

class SerialPort {
  public:
    virtual ~SerialPort() = default;
    // Writes every byte as given and returns once they have left for the
    // line. Throws IoError.
    virtual void write_and_drain(std::span<const std::uint8_t> bytes) = 0;
};

// Opens the device raw, no byte translated, with the given settings. Throws
// IoError naming the device and the reason.
std::unique_ptr<SerialPort> open_serial_port(const std::string& device,
                                             const LineSettings& settings);

}  // namespace domectl
