// SPDX-License-Identifier: Apache-2.0
#include "platform/serial_port.hpp"

#include "errors.hpp"
#include "platform/console.hpp"
#include "platform/line_openers.hpp"
#include "platform/port_spec.hpp"

namespace domectl {

// A null cancel leaves only the interrupt to stop an opening, so the optional pointer can be
// passed on unchecked.
bool opening_called_off(const OpeningCancel* cancel) {
    return (cancel != nullptr && cancel->cancelled()) || interrupted();
}

std::unique_ptr<SerialPort> open_serial_port(const std::string& spec, const LineSettings& settings,
                                             const SerialPortOptions& options,
                                             const OpeningCancel* cancel) {
    const std::optional<PortSpec> parsed = parse_port_spec(spec);
    if (!parsed) {
        throw UsageError("--port: " + port_spec_expected(spec));
    }
    if (parsed->kind == LineKind::device) {
        // A device is opened from the spec as written, not from its parsed form, and cancel is not
        // handed on.
        return open_local_serial_port(spec, settings, options);
    }
    // The device branch has already returned, so this refuses rs485 for every other kind before a
    // connection is tried.
    if (options.rs485) {
        throw UsageError(
            "--rs485: only for a local UART; a device server drives its own "
            "RS-485 line, not " +
            parsed->name());
    }
    return open_network_line(*parsed, settings, cancel);
}

}  // namespace domectl
