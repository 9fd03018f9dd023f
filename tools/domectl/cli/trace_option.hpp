// SPDX-License-Identifier: Apache-2.0
#pragma once
// --trace=show|hide|mark, for the commands that call the driver.

#include <string>

#include "cli/command_setup.hpp"
#include "errors.hpp"
#include "platform/driver_trace.hpp"

namespace domectl {

// The callback keeps a reference to mode, not a copy, so mode must outlive the parsing of the
// command line.
inline CommandOption* add_trace_option(
    CommandSetup& app, TraceMode& mode,
    const std::string& help =
        "The driver's own trace lines: show (the default), hide, or mark them 'driver: '") {
    return app
        .add_option_function(
            "--trace",
            [&mode](const std::string& text) {
                const auto parsed = parse_trace_mode(text);
                // Throwing before the assignment leaves mode as the caller set it; shown escapes
                // and shortens the rejected word for the message.
                if (!parsed) {
                    throw UsageError("expected show, hide or mark, got '" + shown(text) + "'");
                }
                mode = *parsed;
            },
            help)
        ->type_name("show|hide|mark");
}

}  // namespace domectl
