// SPDX-License-Identifier: Apache-2.0
#include "cli/port_option.hpp"

#include "errors.hpp"
#include "platform/port_spec.hpp"

namespace domectl {

// Registers the options that choose a serial line, checking the text of --port while the command
// line is read. The parser's callback writes to port and line through references, so both must
// outlive the parsing of app.
CommandOption* add_port_option(CommandSetup& app, std::optional<std::string>& port,
                               SerialPortOptions& line, const std::string& description) {
    auto* option =
        app.add_option_function(
               "--port",
               [&port](const std::string& text) {
                   if (const std::optional<std::string> refusal = port_refusal(text)) {
                       throw UsageError(*refusal);
                   }
                   // A refused text has thrown by now, so port keeps its earlier value and never
                   // receives an unparsable one from here.
                   port = text;
               },
               description +
                   ": a device (/dev/ttyUSB0, COM3), or a device server's tcp://HOST:PORT "
                   "(socket://HOST:PORT) or rfc2217://HOST:PORT")
            ->type_name("LINE");
    // Tied to --port, since --rs485 alone would have no line to apply to.
    app.add_flag("--rs485", line.rs485,
                 "Linux: the UART drives the RS-485 transceiver, RTS on while it sends")
        ->needs(option);
    return option;
}

std::optional<std::string> port_refusal(const std::string& text) {
    // Only whether the text parses counts here; the parsed result is dropped.
    if (parse_port_spec(text)) {
        return std::nullopt;
    }
    return port_spec_expected(text);
}

}  // namespace domectl
