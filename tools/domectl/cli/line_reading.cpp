// SPDX-License-Identifier: Apache-2.0
#include "cli/line_reading.hpp"

#include <array>
#include <chrono>

#include "cli/port_option.hpp"
#include "errors.hpp"
#include "host/announced_line_settings.hpp"
#include "host/driver_library.hpp"
#include "platform/serial_port.hpp"

namespace domectl {

namespace {

// Long enough that a quiet line costs nothing, short enough that Ctrl-C is
// seen at once where a signal does not cut the wait short.
constexpr std::chrono::milliseconds QUIET_WAIT(100);

}  // namespace

void add_line_input_options(CLI::App& app, LineInputOptions& options) {
    auto* port = add_port_option(app, options.port, options.line, "The line to read");
    auto* file = app.add_option("FILE", options.file, "A capture; '-' or none for standard input");
    port->excludes(file);
    app.add_option("--save", options.save,
                   "Keep the raw bytes read in FILE, to decode or replay later");
}

LineInput open_line_input(const LineInputOptions& options, const GlobalOptions& globals) {
    LineInput input;
    if (options.port) {
        const DriverLibrary driver(driver_library_path(globals));
        input.source =
            open_serial_port(*options.port, announced_line_settings(driver), options.line);
    } else {
        input.source = open_byte_source(options.file);
    }
    if (options.save) {
        input.save.emplace(*options.save);
    }
    return input;
}

namespace {

void read_all(LineInput& input, const LineReading& reading) {
    std::array<std::uint8_t, 65536> buffer{};
    // First a look whether more is there at once; only when not, a wait.
    std::chrono::milliseconds wait(0);
    while (!interrupted()) {
        const std::optional<std::size_t> count = input.source->read_some(buffer, wait);
        if (!count) {
            return;
        }
        if (*count == 0) {
            if (wait.count() == 0) {
                reading.idle();
                wait = QUIET_WAIT;
            }
            continue;
        }
        wait = std::chrono::milliseconds(0);
        const std::span<const std::uint8_t> bytes(buffer.data(), *count);
        if (input.save) {
            input.save->write(bytes);
        }
        reading.take(bytes);
    }
}

}  // namespace

void read_to_end(LineInput& input, const LineReading& reading) {
    try {
        read_all(input, reading);
    } catch (const IoError&) {
        // A line that hung up: what it carried is listed before the reason.
        reading.finish();
        throw;
    }
    reading.finish();
}

}  // namespace domectl
