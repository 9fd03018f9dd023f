// SPDX-License-Identifier: Apache-2.0
#include "platform/tcp_stream.hpp"

// winsock2.h first, before anything brings windows.h and the old
// winsock.h with it; then the headers that build on it.
#include <winsock2.h>
// clang-format off
#include <ws2tcpip.h>
#include <mstcpip.h>
// clang-format on

#include <utility>

#include "errors.hpp"
#include "platform/windows/windows_error.hpp"

namespace domectl {

// Carries a byte stream over one TCP connection. The constructor starts Winsock, resolves the host
// and tries its addresses in turn under one shared deadline; the socket that connects is kept in
// this holder, whose destructor closes it, also when the constructor throws later. Sending loops
// until the whole span is handed over, while receiving waits in WSAPoll before a single recv. Send
// and receive errors that mean the connection is gone become LineLost through lost(), the others
// IoError.
struct TcpStream::Socket {
    SOCKET handle = INVALID_SOCKET;
    ~Socket() {
        if (handle != INVALID_SOCKET) {
            closesocket(handle);
        }
    }
};

namespace {

using Clock = std::chrono::steady_clock;

// Winsock is started once for the process and left running.
void start_winsock() {
    // The static's initializer runs once even if several threads arrive together. A failure is
    // kept as well: later calls throw the same error without another attempt.
    static const int started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    // WSAStartup returns its error code directly; WSAGetLastError cannot be asked before Winsock
    // is up.
    if (started != 0) {
        throw IoError("cannot use the network: " + windows_error_text(static_cast<DWORD>(started)));
    }
}

std::string last_error() { return windows_error_text(static_cast<DWORD>(WSAGetLastError())); }

// As the POSIX side: keep-alive after 10 s of quiet, probes 5 s apart.
void tune(SOCKET handle) {
    BOOL on = TRUE;
    (void)setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                     sizeof on);
    tcp_keepalive keepalive{};
    keepalive.onoff = 1;
    keepalive.keepalivetime = 10000;
    keepalive.keepaliveinterval = 5000;
    DWORD returned = 0;
    // Both times are in milliseconds. If the stack refuses them, plain keep-alive is switched on
    // with the system's own timing.
    if (WSAIoctl(handle, SIO_KEEPALIVE_VALS, &keepalive, sizeof keepalive, nullptr, 0, &returned,
                 nullptr, nullptr) != 0) {
        (void)setsockopt(handle, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on),
                         sizeof on);
    }
}

// Never negative, because WSAPoll takes a negative timeout as a wait without end. A deadline
// already passed gives 0, a look without waiting.
int remaining_ms(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// One address tried until the deadline: the socket, or INVALID_SOCKET with
// the reason in error.
SOCKET connect_one(const addrinfo& address, Clock::time_point deadline, int& error) {
    SOCKET handle = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (handle == INVALID_SOCKET) {
        error = WSAGetLastError();
        return INVALID_SOCKET;
    }
    // Non-blocking for the connect only: it then returns at once with WSAEWOULDBLOCK, and the wait
    // below can end at our deadline instead of the system's.
    u_long non_blocking = 1;
    (void)ioctlsocket(handle, FIONBIO, &non_blocking);
    if (connect(handle, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            WSAPOLLFD entry{handle, POLLWRNORM, 0};
            const int ready = WSAPoll(&entry, 1, remaining_ms(deadline));
            int status = 0;
            int length = sizeof status;
            // A failed poll counts as a timeout too.
            if (ready <= 0) {
                error = WSAETIMEDOUT;
            } else if (getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&status),
                                  &length) != 0) {
                error = WSAGetLastError();
            } else {
                // SO_ERROR holds the outcome of the finished connect. If it is 0 but the poll
                // flagged an error or hang-up, the address counts as refused; 0 with only
                // POLLWRNORM set means connected.
                error = status != 0                                  ? status
                        : (entry.revents & (POLLERR | POLLHUP)) != 0 ? WSAECONNREFUSED
                                                                     : 0;
            }
        }
        if (error != 0) {
            closesocket(handle);
            return INVALID_SOCKET;
        }
    }
    // Blocking again: send_all relies on send waiting for buffer space, and would report
    // WSAEWOULDBLOCK as a write error.
    non_blocking = 0;
    (void)ioctlsocket(handle, FIONBIO, &non_blocking);
    tune(handle);
    return handle;
}

// Tells a connection that is gone (LineLost) from other socket errors (IoError).
bool is_lost(int error) {
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENETRESET ||
           error == WSAETIMEDOUT || error == WSAESHUTDOWN || error == WSAENOTCONN ||
           error == WSAEHOSTUNREACH || error == WSAENETUNREACH;
}

}  // namespace

TcpStream::TcpStream(const std::string& host, std::uint16_t port, std::string name,
                     std::chrono::milliseconds timeout)
    : name_(std::move(name)), socket_(std::make_unique<Socket>()) {
    // Must come before getaddrinfo, which fails until Winsock is started.
    start_winsock();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (status != 0) {
        throw IoError("cannot connect to " + name_ + ": " +
                      windows_error_text(static_cast<DWORD>(status)));
    }
    // Taken after the name lookup, whose time is therefore not counted. The addresses share it:
    // with a timeout of 3000 ms, a first address that uses up 2000 leaves 1000 for the next.
    const Clock::time_point deadline = Clock::now() + timeout;
    int error = WSAECONNREFUSED;
    for (const addrinfo* address = found; address != nullptr && socket_->handle == INVALID_SOCKET;
         address = address->ai_next) {
        // Each failed attempt overwrites error, so the message below gives the reason of the last
        // address tried.
        socket_->handle = connect_one(*address, deadline, error);
    }
    freeaddrinfo(found);
    if (socket_->handle == INVALID_SOCKET) {
        throw IoError("cannot connect to " + name_ + ": " +
                      windows_error_text(static_cast<DWORD>(error)));
    }
}

// Defaulted here, where Socket is complete, as the unique_ptr needs to delete it.
TcpStream::~TcpStream() = default;

void TcpStream::lost() const { throw LineLost(name_ + ": connection lost"); }

void TcpStream::send_all(std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take fewer bytes than offered: if 4 of 10 go, the next round starts at offset 4
        // with 6 left.
        const int count = send(socket_->handle, reinterpret_cast<const char*>(bytes.data() + sent),
                               static_cast<int>(bytes.size() - sent), 0);
        if (count == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            if (is_lost(error)) {
                lost();
            }
            throw IoError("cannot write to " + name_ + ": " +
                          windows_error_text(static_cast<DWORD>(error)));
        }
        sent += static_cast<std::size_t>(count);
    }
}

// Returns 0 when the line stayed quiet for the timeout; a close throws instead. The span needs
// room for at least one byte, since a recv of length 0 also returns 0 and would pass for a close.
std::size_t TcpStream::receive(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) {
    WSAPOLLFD entry{socket_->handle, POLLRDNORM, 0};
    const int ready = WSAPoll(&entry, 1, static_cast<INT>(timeout.count()));
    if (ready == SOCKET_ERROR) {
        throw IoError("cannot wait for " + name_ + ": " + last_error());
    }
    if (ready == 0) {
        return 0;
    }
    const int count = recv(socket_->handle, reinterpret_cast<char*>(into.data()),
                           static_cast<int>(into.size()), 0);
    if (count == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK || error == WSAEINTR) {
            return 0;
        }
        if (is_lost(error)) {
            lost();
        }
        throw IoError("cannot read " + name_ + ": " +
                      windows_error_text(static_cast<DWORD>(error)));
    }
    // After a successful poll, 0 bytes means the peer closed its end in good order.
    if (count == 0) {
        lost();
    }
    return static_cast<std::size_t>(count);
}

void TcpStream::check_open() {
    // Winsock tells a closed end only by a read that returns nothing; a peek
    // takes no byte. Bytes of the line waiting unread hide the close, which
    // the next write's reset then shows.
    WSAPOLLFD entry{socket_->handle, POLLRDNORM, 0};
    // A timeout of 0 never waits. Nothing to report, or a poll that failed, leaves the connection
    // counted as open.
    if (WSAPoll(&entry, 1, 0) <= 0) {
        return;
    }
    if ((entry.revents & (POLLERR | POLLHUP)) != 0) {
        lost();
    }
    char byte = 0;
    const int count = recv(socket_->handle, &byte, 1, MSG_PEEK);
    // A waiting byte stays queued for receive(), and an error outside is_lost is ignored here.
    if (count == 0 || (count == SOCKET_ERROR && is_lost(WSAGetLastError()))) {
        lost();
    }
}

}  // namespace domectl
