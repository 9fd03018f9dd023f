// SPDX-License-Identifier: Apache-2.0
#pragma once
// Which of the system's errors on a line's read or write mean that the line
// has gone (an adapter pulled out, a pseudo-terminal or a device server's
// connection hung up, reset or timed out) rather than a fault in how it was
// used. The first are LineLost, which a command that keeps serving answers by
// opening the line again; the rest stay IoError. One list per system, in
// platform/<os>/line_errors.cpp, used on reads and writes alike.

#include <string>

#include "errors.hpp"

namespace domectl {

// An errno value here; a Win32 or Winsock error code on Windows.
using SystemError = unsigned long;

bool is_line_lost(SystemError error);

// The system's text for the error, as a message's reason.
std::string system_error_text(SystemError error);

// Throws "WHAT: REASON", as a LineLost when the error says the line has
// gone, else as an IoError.
[[noreturn]] inline void throw_line_error(const std::string& what, SystemError error) {
    const std::string message = what + ": " + system_error_text(error);
    if (is_line_lost(error)) {
        throw LineLost(message);
    }
    throw IoError(message);
}

}  // namespace domectl
