// SPDX-License-Identifier: Apache-2.0
#include "cli/address_options.hpp"

#include "errors.hpp"

namespace domectl {

// Registers --address in a single and a list form, each with a callback that parses the text
// straight into the caller's variable. The callbacks hold that variable by reference, so it must
// outlive the parsing of the command line. Text that does not parse leaves the callback as a
// UsageError.
CommandOption* add_address_option(CommandSetup& app, std::optional<DomeAddress>& address,
                                  const std::string& description) {
    return app
        .add_option_function(
            "--address",
            [&address](const std::string& text) {
                address = parse_address(text);
                if (!address) {
                    throw UsageError(address_expected(text));
                }
            },
            description)
        ->type_name("N");
}

CommandOption* add_address_list_option(CommandSetup& app, std::vector<DomeAddress>& addresses,
                                       const std::string& description) {
    return app
        .add_option_function(
            "--address",
            [&addresses](const std::string& text) {
                auto list = parse_address_list(text);
                // The caller's list, defaults included, is replaced only after a successful parse.
                // "300" gets the single-address message, "1-300" the list one.
                if (!list) {
                    // A single address gets the plainer message.
                    throw UsageError(text.find_first_of(",-") == std::string::npos
                                         ? address_expected(text)
                                         : address_list_expected(text));
                }
                addresses = std::move(*list);
            },
            description)
        ->type_name("LIST");
}

}  // namespace domectl
