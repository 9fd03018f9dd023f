// SPDX-License-Identifier: Apache-2.0
#include "platform/tcp_stream.hpp"

// winsock2.h first, before anything brings windows.h and the old
// winsock.h with it; then the headers that build on it.
#include <winsock2.h>
// clang-format off
#include <ws2tcpip.h>
#include <mstcpip.h>
// clang-format on

#include <algorithm>
#include <optional>
#include <utility>

#include "errors.hpp"
#include "platform/line_errors.hpp"
#include "platform/windows/windows_error.hpp"

namespace domectl {

namespace {

// Closed with a reset: the system drops what it still held to send.
void set_reset_on_close(SOCKET handle) {
    linger hard{};
    hard.l_onoff = 1;
    hard.l_linger = 0;
    (void)setsockopt(handle, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard),
                     sizeof hard);
}

// SIO_TCP_INFO's first version (Windows 10 1703 on), as the system fills it
// in; declared here since the headers show it only to builds for such
// versions.
struct TcpInfoV0 {
    ULONG state;
    ULONG mss;
    ULONG64 connection_time_ms;
    BOOLEAN timestamps_enabled;
    ULONG rtt_us;
    ULONG min_rtt_us;
    ULONG bytes_in_flight;
    ULONG cwnd;
    ULONG snd_wnd;
    ULONG rcv_wnd;
    ULONG rcv_buf;
    ULONG64 bytes_out;
    ULONG64 bytes_in;
    ULONG bytes_reordered;
    ULONG bytes_retrans;
    ULONG fast_retrans;
    ULONG dup_acks_in;
    ULONG timeout_episodes;
    UCHAR syn_retrans;
};

constexpr DWORD TCP_INFO_QUERY = _WSAIORW(IOC_VENDOR, 39);

// Bytes sent and not yet acknowledged by the server; none when the system
// cannot tell (before Windows 10 1703, and under Wine).
std::optional<ULONG> unacknowledged(SOCKET handle) {
    DWORD version = 0;
    TcpInfoV0 info{};
    DWORD returned = 0;
    if (WSAIoctl(handle, TCP_INFO_QUERY, &version, sizeof version, &info, sizeof info, &returned,
                 nullptr, nullptr) != 0) {
        return std::nullopt;
    }
    return info.bytes_in_flight;
}

}  // namespace

struct TcpStream::Socket {
    SOCKET handle = INVALID_SOCKET;
    ~Socket() {
        if (handle != INVALID_SOCKET) {
            // Bytes the server never acknowledged are stale by now.
            const std::optional<ULONG> waiting = unacknowledged(handle);
            if (waiting && *waiting > 0) {
                set_reset_on_close(handle);
            }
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

#ifndef TCP_MAXRT
#define TCP_MAXRT 5
#endif
#ifndef TCP_KEEPCNT
#define TCP_KEEPCNT 16
#endif

// Waits are cut into slices this long, so that a cancel is seen in time.
constexpr int SLICE_MS = 20;

// As the POSIX side: a small send buffer; keep-alive after 1 s of quiet,
// probes a second apart; and the connection given up when bytes have gone
// unacknowledged for 2 s (TCP_MAXRT, in seconds). A send waits 2 s at most.
void tune(SOCKET handle) {
    BOOL on = TRUE;
    (void)setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                     sizeof on);
    const int buffer = 512;
    (void)setsockopt(handle, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buffer),
                     sizeof buffer);
    const DWORD give_up = 2;
    (void)setsockopt(handle, IPPROTO_TCP, TCP_MAXRT, reinterpret_cast<const char*>(&give_up),
                     sizeof give_up);
    const DWORD send_wait = 2000;
    (void)setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&send_wait),
                     sizeof send_wait);
    tcp_keepalive keepalive{};
    keepalive.onoff = 1;
    keepalive.keepalivetime = 1000;
    keepalive.keepaliveinterval = 1000;
    DWORD returned = 0;
    if (WSAIoctl(handle, SIO_KEEPALIVE_VALS, &keepalive, sizeof keepalive, nullptr, 0, &returned,
                 nullptr, nullptr) != 0) {
        (void)setsockopt(handle, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on),
                         sizeof on);
    }
    // Two unanswered probes, where the system lets it be set (Windows 10
    // 1703 on); older ones send ten.
    const DWORD probes = 2;
    (void)setsockopt(handle, IPPROTO_TCP, TCP_KEEPCNT, reinterpret_cast<const char*>(&probes),
                     sizeof probes);
}

// Never negative, because WSAPoll takes a negative timeout as a wait without end. A deadline
// already passed gives 0, a look without waiting.
int remaining_ms(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// MinGW's FIONBIO is unsigned long, ioctlsocket's command a long.
constexpr long non_blocking_io = static_cast<long>(FIONBIO);

// One address tried until the deadline: the socket, or INVALID_SOCKET with
// the reason in error.
SOCKET connect_one(const addrinfo& address, Clock::time_point deadline, int& error,
                   const OpeningCancel* cancel) {
    SOCKET handle = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (handle == INVALID_SOCKET) {
        error = WSAGetLastError();
        return INVALID_SOCKET;
    }
    u_long non_blocking = 1;
    (void)ioctlsocket(handle, non_blocking_io, &non_blocking);
    if (connect(handle, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            WSAPOLLFD entry{handle, POLLWRNORM, 0};
            int ready = 0;
            while (ready == 0 && remaining_ms(deadline) > 0) {
                if (opening_called_off(cancel)) {
                    closesocket(handle);
                    throw OpeningCancelled("opening called off");
                }
                entry.revents = 0;
                ready = WSAPoll(&entry, 1, std::min(SLICE_MS, remaining_ms(deadline)));
            }
            int status = 0;
            int length = sizeof status;
            if (ready <= 0) {
                error = WSAETIMEDOUT;
            } else if (getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&status),
                                  &length) != 0) {
                error = WSAGetLastError();
            } else {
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
    non_blocking = 0;
    (void)ioctlsocket(handle, non_blocking_io, &non_blocking);
    tune(handle);
    return handle;
}

bool is_lost(int error) { return is_line_lost(static_cast<SystemError>(error)); }

}  // namespace

TcpStream::TcpStream(const std::string& host, std::uint16_t port, std::string name,
                     std::chrono::milliseconds timeout, const OpeningCancel* cancel)
    : name_(std::move(name)), socket_(std::make_unique<Socket>()) {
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
    const Clock::time_point deadline = Clock::now() + timeout;
    int error = WSAECONNREFUSED;
    try {
        for (const addrinfo* address = found;
             address != nullptr && socket_->handle == INVALID_SOCKET; address = address->ai_next) {
            socket_->handle = connect_one(*address, deadline, error, cancel);
        }
    } catch (const OpeningCancelled&) {
        freeaddrinfo(found);
        throw OpeningCancelled("cannot connect to " + name_ + ": called off");
    }
    freeaddrinfo(found);
    if (socket_->handle == INVALID_SOCKET) {
        throw IoError("cannot connect to " + name_ + ": " +
                      windows_error_text(static_cast<DWORD>(error)));
    }
}

// Defaulted here, where Socket is complete, as the unique_ptr needs to delete it.
TcpStream::~TcpStream() = default;

void TcpStream::abort() noexcept {
    if (aborted_.exchange(true)) {
        return;
    }
    // The socket is closed with the stream, when no other thread can still
    // be using it; from here nothing more is sent, and the close resets.
    set_reset_on_close(socket_->handle);
    (void)shutdown(socket_->handle, SD_RECEIVE);
}

void TcpStream::lost(const std::string& why) {
    throw LineLost(name_ + ": connection lost" + (why.empty() ? "" : " (" + why + ")"));
}

void TcpStream::send_all(std::span<const std::uint8_t> bytes) {
    if (aborted_) {
        lost();
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int count = send(socket_->handle, reinterpret_cast<const char*>(bytes.data() + sent),
                               static_cast<int>(bytes.size() - sent), 0);
        if (count == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            if (error == WSAETIMEDOUT) {
                abort();
                lost("the server has taken nothing for 2 s");
            }
            if (is_lost(error)) {
                lost();
            }
            throw IoError("cannot write to " + name_ + ": " +
                          windows_error_text(static_cast<DWORD>(error)));
        }
        sent += static_cast<std::size_t>(count);
    }
}

void TcpStream::wait_acknowledged(std::chrono::milliseconds bound) {
    const Clock::time_point deadline = Clock::now() + bound;
    for (;;) {
        check_open();
        const std::optional<ULONG> waiting = unacknowledged(socket_->handle);
        // Where the system cannot tell, the bytes count as gone once sent:
        // TCP_MAXRT still ends a connection that stalls, within 2 s.
        if (!waiting || *waiting == 0) {
            return;
        }
        if (Clock::now() >= deadline) {
            abort();
            lost("the server has acknowledged nothing for " +
                 std::to_string((bound.count() + 500) / 1000) + " s");
        }
        Sleep(1);
    }
}

std::size_t TcpStream::receive(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) {
    if (aborted_) {
        lost();
    }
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
    if (count == 0) {
        lost();
    }
    return static_cast<std::size_t>(count);
}

void TcpStream::check_open() {
    if (aborted_) {
        lost();
    }
    // Winsock tells a closed end only by a read that returns nothing; a peek
    // takes no byte. Bytes of the line waiting unread hide the close, which
    // the next write's reset then shows.
    WSAPOLLFD entry{socket_->handle, POLLRDNORM, 0};
    if (WSAPoll(&entry, 1, 0) <= 0) {
        return;
    }
    if ((entry.revents & (POLLERR | POLLHUP)) != 0) {
        lost();
    }
    char byte = 0;
    const int count = recv(socket_->handle, &byte, 1, MSG_PEEK);
    if (count == 0 || (count == SOCKET_ERROR && is_lost(WSAGetLastError()))) {
        lost();
    }
}

}  // namespace domectl
