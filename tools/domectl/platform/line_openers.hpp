// SPDX-License-Identifier: Apache-2.0
#pragma once
// The two kinds of line open_serial_port chooses between: a local device
// (platform/<os>/serial_port.cpp) and a device server on the network
// (platform/network_line.cpp).

#include <memory>
#include <string>

#include "platform/port_spec.hpp"
#include "platform/serial_port.hpp"

namespace domectl {

std::unique_ptr<SerialPort> open_local_serial_port(const std::string& device,
                                                   const LineSettings& settings,
                                                   const SerialPortOptions& options);

std::unique_ptr<SerialPort> open_network_line(const PortSpec& spec, const LineSettings& settings,
                                              const OpeningCancel* cancel);

}  // namespace domectl
