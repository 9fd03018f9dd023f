// SPDX-License-Identifier: Apache-2.0
#include "platform/line_errors.hpp"

#include <winsock2.h>

#include "platform/windows/windows_error.hpp"

namespace domectl {

bool is_line_lost(SystemError error) {
    switch (error) {
    // A COM port whose adapter was pulled out: the USB serial drivers say
    // one of these on every call after, and Wine says "not ready" of a
    // terminal that hung up. A removed device also shows as access denied.
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_OPERATION_ABORTED:
    case ERROR_NOT_READY:
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_HANDLE:
    // A connection: reset, aborted, timed out (TCP_MAXRT, keep-alive),
    // shut down or with no way left to the server.
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
    case WSAETIMEDOUT:
    case WSAESHUTDOWN:
    case WSAENOTCONN:
    case WSAEHOSTUNREACH:
    case WSAEHOSTDOWN:
    case WSAENETUNREACH:
    case WSAENETDOWN:
    case WSAEDISCON:
        return true;
    default:
        return false;
    }
}

std::string system_error_text(SystemError error) {
    return windows_error_text(static_cast<DWORD>(error));
}

}  // namespace domectl
