// SPDX-License-Identifier: Apache-2.0
#pragma once
// What --port names: a local serial device, or a serial device server on
// the network, reached as raw TCP (tcp://HOST:PORT, also socket://) or as
// Telnet with COM port control (rfc2217://HOST:PORT).

#include <cstdint>
#include <optional>
#include <string>

namespace domectl {

enum class LineKind { device, raw_tcp, rfc2217 };

struct PortSpec {
    LineKind kind = LineKind::device;
    std::string device;      // a device: as given
    std::string host;        // a server: the name or address, without brackets
    std::uint16_t port = 0;  // a server: 1 to 65535

    // How messages name the line: the device, or HOST:PORT ([::1]:PORT).
    std::string name() const;
    bool operator==(const PortSpec&) const = default;
};

// Anything with "://" is a server's address and must be one of the three
// forms; anything else is a device. None when the address is unusable.
std::optional<PortSpec> parse_port_spec(const std::string& text);

// "expected a device, tcp://HOST:PORT, socket://HOST:PORT or
// rfc2217://HOST:PORT, got 'TEXT'", the text shown safely.
std::string port_spec_expected(const std::string& text);

}  // namespace domectl
