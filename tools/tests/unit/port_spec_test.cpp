// SPDX-License-Identifier: Apache-2.0
// What --port names: a device, or a device server as raw TCP or Telnet with
// COM port control; and how messages name it.

#include "platform/port_spec.hpp"

#include <gtest/gtest.h>

namespace domectl {
namespace {

// Texts given for a port go through parse_port_spec, which yields a PortSpec or nothing. Accepted
// forms are compared field by field and by name(), refused ones must give an empty result, and
// port_spec_expected supplies the message for those.
TEST(PortSpec, TheFormsOfALine) {
    struct Case {
        const char* text;
        PortSpec spec;
        const char* name;
    };
    // A text without a scheme is kept whole as the device. For servers the scheme only picks the
    // kind, in either letter case, and name() leaves it out. IPv6 brackets are dropped from the
    // host and put back by name(), since "::1:2217" would be ambiguous.
    const Case cases[] = {
        {"/dev/ttyUSB0", {LineKind::device, "/dev/ttyUSB0", "", 0}, "/dev/ttyUSB0"},
        {"COM3", {LineKind::device, "COM3", "", 0}, "COM3"},
        {"\\\\.\\COM12", {LineKind::device, "\\\\.\\COM12", "", 0}, "\\\\.\\COM12"},
        {"tcp://192.168.1.20:4001",
         {LineKind::raw_tcp, "", "192.168.1.20", 4001},
         "192.168.1.20:4001"},
        {"socket://dome-server.local:1",
         {LineKind::raw_tcp, "", "dome-server.local", 1},
         "dome-server.local:1"},
        {"TCP://host:65535", {LineKind::raw_tcp, "", "host", 65535}, "host:65535"},
        {"rfc2217://127.0.0.1:2217", {LineKind::rfc2217, "", "127.0.0.1", 2217}, "127.0.0.1:2217"},
        {"rfc2217://[::1]:2217", {LineKind::rfc2217, "", "::1", 2217}, "[::1]:2217"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<PortSpec> spec = parse_port_spec(c.text);
        ASSERT_TRUE(spec.has_value());
        EXPECT_EQ(*spec, c.spec);
        EXPECT_EQ(spec->name(), c.name);
    }
}

// Ports run from 1 to 65535, and an unknown scheme is refused, not taken for a device path.
TEST(PortSpec, UnusableServerAddressesAreRefused) {
    for (const char* text :
         {"", "tcp://", "tcp://host", "tcp://host:", "tcp://:4001", "tcp://host:0",
          "tcp://host:65536", "tcp://host:40x1", "tcp://host:4001/", "tcp://ho st:4001",
          "rfc2217://[::1:2217", "rfc2217://[zz]:2217", "udp://host:4001", "telnet://host:23"}) {
        EXPECT_FALSE(parse_port_spec(text).has_value()) << text;
    }
    EXPECT_EQ(port_spec_expected("udp://h:1\x1b"),
              "expected a device, tcp://HOST:PORT, socket://HOST:PORT or rfc2217://HOST:PORT, "
              "got 'udp://h:1\\x1b'");
}

}  // namespace
}  // namespace domectl
