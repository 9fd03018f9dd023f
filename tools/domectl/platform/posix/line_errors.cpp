// SPDX-License-Identifier: Apache-2.0
#include "platform/line_errors.hpp"

#include <errno.h>

#include <cstring>

namespace domectl {

bool is_line_lost(SystemError error) {
    switch (static_cast<int>(error)) {
    // A device: unplugged (EIO on a tty whose adapter went, ENXIO and
    // ENODEV once its node is gone), or a pseudo-terminal's other side
    // closed (EIO).
    case EIO:
    case ENXIO:
    case ENODEV:
    // A connection: closed, reset, timed out (TCP_USER_TIMEOUT, keep-alive)
    // or with no way left to the server.
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ETIMEDOUT:
    case ENOTCONN:
    case ESHUTDOWN:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETUNREACH:
    case ENETDOWN:
    case ENETRESET:
        return true;
    default:
        return false;
    }
}

std::string system_error_text(SystemError error) { return std::strerror(static_cast<int>(error)); }

}  // namespace domectl
