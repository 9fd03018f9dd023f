// SPDX-License-Identifier: Apache-2.0
#pragma once
// The serial ports of the machine, as domectl ports lists them. Each
// platform has its own, in platform/<os>/serial_ports.cpp: Linux reads
// /dev/serial/by-id and /sys/class/tty, Windows the registry's SERIALCOMM
// map and the ports' friendly names.

#include <string>
#include <vector>

namespace domectl {

struct SerialPortEntry {
    // What --port is best given: a stable name (/dev/serial/by-id/...) when
    // the system keeps one, else the device.
    std::string name;
    // The device itself: /dev/ttyUSB0, COM3.
    std::string device;
    // What the system says the port is ("FT232R USB UART, ftdi_sio",
    // "USB Serial Port"); may be empty.
    std::string description;
};

// In the order a person reads them (ttyS2 before ttyS10). root stands in
// for the file system's root (a folder holding dev/ and sys/), for tests;
// empty is the machine's own. Throws nothing: what cannot be read is not
// listed.
std::vector<SerialPortEntry> list_serial_ports(const std::string& root);

}  // namespace domectl
