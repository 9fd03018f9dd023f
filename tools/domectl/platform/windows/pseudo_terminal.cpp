// SPDX-License-Identifier: Apache-2.0
#include "platform/pseudo_terminal.hpp"

#include "errors.hpp"

namespace domectl {

// Throws on every call, so a caller never gets a line back; the link path is ignored.
PseudoTerminalLine open_pseudo_terminal(const std::optional<std::string>& /*link*/) {
    throw UsageError(
        "--pty needs pseudo-terminals, which Windows does not have; a pair of COM ports joined "
        "by a null-modem driver (com0com) does the same");
}

}  // namespace domectl
