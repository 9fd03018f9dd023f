// SPDX-License-Identifier: Apache-2.0
#pragma once
// The --address options of the commands: decimal addresses from 0 to 255
// (host/addresses.hpp), refused with exit status 2 and a message such as
// "domectl: --address: expected a dome address from 0 to 255, got '0x10'".

#include <optional>
#include <string>
#include <vector>

#include "cli/command_setup.hpp"
#include "host/addresses.hpp"

namespace domectl {

// --address N: one dome.
CommandOption* add_address_option(CommandSetup& app, std::optional<DomeAddress>& address,
                                  const std::string& description);

// --address LIST: several domes, "1,2,5" or "1-4", in the order given.
CommandOption* add_address_list_option(CommandSetup& app, std::vector<DomeAddress>& addresses,
                                       const std::string& description);

}  // namespace domectl
