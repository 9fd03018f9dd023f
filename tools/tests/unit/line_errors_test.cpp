// SPDX-License-Identifier: Apache-2.0
// Which errors of the system are a lost line (opened again by a command that
// keeps serving) and which stay a plain failure: one table per system, the
// Windows one run under Wine.

#include "platform/line_errors.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <errno.h>
#endif

#include <string>

namespace domectl {
namespace {

struct Case {
    const char* name;
    SystemError error;
    bool lost;
};

// clang-format off
#define CASE(code, lost) Case{#code, static_cast<SystemError>(code), lost}
// clang-format on

#ifdef _WIN32
const Case CASES[] = {
    // A COM port whose adapter was pulled out, or Wine's hung-up terminal.
    CASE(ERROR_DEVICE_REMOVED, true),
    CASE(ERROR_DEVICE_NOT_CONNECTED, true),
    CASE(ERROR_BAD_COMMAND, true),
    CASE(ERROR_GEN_FAILURE, true),
    CASE(ERROR_OPERATION_ABORTED, true),
    CASE(ERROR_NOT_READY, true),
    CASE(ERROR_ACCESS_DENIED, true),
    // A connection reset, timed out, or without a way to the server.
    CASE(WSAECONNRESET, true),
    CASE(WSAECONNABORTED, true),
    CASE(WSAENETRESET, true),
    CASE(WSAETIMEDOUT, true),
    CASE(WSAENOTCONN, true),
    CASE(WSAESHUTDOWN, true),
    CASE(WSAEHOSTUNREACH, true),
    CASE(WSAENETUNREACH, true),
    // Faults in how the line was used, or a wait: not a loss.
    CASE(ERROR_INVALID_PARAMETER, false),
    CASE(ERROR_NOT_ENOUGH_MEMORY, false),
    CASE(ERROR_IO_PENDING, false),
    CASE(ERROR_SEM_TIMEOUT, false),
    CASE(WSAEWOULDBLOCK, false),
    CASE(WSAEINTR, false),
    CASE(WSAECONNREFUSED, false),
    CASE(WSAEINVAL, false),
    CASE(WSAENOBUFS, false),
};
#else
const Case CASES[] = {
    // A device unplugged, or a pseudo-terminal's other side closed.
    CASE(EIO, true),
    CASE(ENXIO, true),
    CASE(ENODEV, true),
    // A connection closed, reset, timed out or cut off.
    CASE(EPIPE, true),
    CASE(ECONNRESET, true),
    CASE(ECONNABORTED, true),
    CASE(ETIMEDOUT, true),
    CASE(ENOTCONN, true),
    CASE(EHOSTUNREACH, true),
    CASE(EHOSTDOWN, true),
    CASE(ENETUNREACH, true),
    CASE(ENETDOWN, true),
    // Faults in how the line was used, or a wait: not a loss.
    CASE(EACCES, false),
    CASE(EINVAL, false),
    CASE(EBADF, false),
    CASE(ENOTTY, false),
    CASE(ENOSPC, false),
    CASE(ENOMEM, false),
    CASE(EAGAIN, false),
    CASE(EINTR, false),
    CASE(ECONNREFUSED, false),
    CASE(EBUSY, false),
};
#endif

TEST(LineErrors, AreALostLineOrAFailureAsTheTableSays) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_line_lost(c.error), c.lost);
        // Thrown as the kind the table gives, with the system's words.
        const std::string message = "cannot write to COM9: " + system_error_text(c.error);
        try {
            throw_line_error("cannot write to COM9", c.error);
        } catch (const LineLost& lost) {
            EXPECT_TRUE(c.lost);
            EXPECT_EQ(std::string(lost.what()), message);
        } catch (const IoError& failed) {
            EXPECT_FALSE(c.lost);
            EXPECT_EQ(std::string(failed.what()), message);
        }
    }
}

}  // namespace
}  // namespace domectl
