// SPDX-License-Identifier: Apache-2.0
#pragma once
// --port LINE and --rs485, as every command with a line has them: a local
// device, tcp://HOST:PORT (also socket://) or rfc2217://HOST:PORT, checked
// when the command line is read (exit status 2 for an unusable one).

#include <optional>
#include <string>

#include "cli/command_setup.hpp"
#include "platform/serial_port.hpp"

namespace domectl {

// description says what the line is for; the forms it takes are added.
// Returns the --port option, for needs and excludes.
CommandOption* add_port_option(CommandSetup& app, std::optional<std::string>& port,
                               SerialPortOptions& line, const std::string& description);

// Why --port would refuse text ("expected a device, tcp://HOST:PORT, ...");
// none when it takes it.
std::optional<std::string> port_refusal(const std::string& text);

}  // namespace domectl
