// SPDX-License-Identifier: Apache-2.0
#pragma once
// The serial line's settings: what the capabilities document announces and
// what the serial port is opened with.

namespace domectl {

struct LineSettings {
    unsigned baud = 0;
    int data_bits = 8;
    char parity = 'N';  // 'N', 'E' or 'O'
    int stop_bits = 1;

    bool operator==(const LineSettings&) const = default;
};

}  // namespace domectl
