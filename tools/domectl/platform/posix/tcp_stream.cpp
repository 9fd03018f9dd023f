// SPDX-License-Identifier: Apache-2.0
#include "platform/tcp_stream.hpp"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/sockios.h>
#endif

#include <algorithm>
#include <cstring>
#include <utility>

#include "errors.hpp"
#include "platform/line_errors.hpp"

#ifndef POLLRDHUP
// As 0 the flag adds nothing to the masks in check_open, which then goes by POLLHUP and POLLERR
// alone.
#define POLLRDHUP 0
#endif

namespace domectl {

namespace {

// Bytes sent and not yet acknowledged by the server; 0 where the system
// cannot tell.
int unacknowledged(int fd) {
    int queued = 0;
#ifdef SIOCOUTQ
    if (ioctl(fd, SIOCOUTQ, &queued) != 0) {
        return 0;
    }
#else
    (void)fd;
#endif
    return queued;
}

// A refused option is ignored; the connection then works without it.
void set_option(int fd, int level, int name, int value) {
    (void)setsockopt(fd, level, name, &value, sizeof value);
}

// Closed with a reset: the kernel drops what it still held to send.
void set_reset_on_close(int fd) {
    const linger hard{1, 0};
    (void)setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

}  // namespace

struct TcpStream::Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) {
            // Bytes the server never acknowledged are stale by now: a frame
            // meant for a moment that has passed must not reach the dome
            // later.
            if (unacknowledged(fd) > 0) {
                set_reset_on_close(fd);
            }
            close(fd);
        }
    }
};

namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut into slices this long, so that a cancel is seen in time.
constexpr int SLICE_MS = 20;

// Never negative, because poll takes a negative timeout as waiting without end. Fractions are cut
// off, so 0.6 ms left counts as 0.
int remaining_ms(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Before connecting. A send buffer as small as the system allows (Linux
// makes it about 4 KiB): what a stalled connection holds stays small. And
// with a reply awaited for each write, no more than one write's frames wait
// in it.
void tune_socket(int fd) { set_option(fd, SOL_SOCKET, SO_SNDBUF, 1); }

// Once connected. Keep-alive after 1 s of quiet, a probe a second, and the
// connection given up when the server has acknowledged nothing for 2 s
// (TCP_USER_TIMEOUT, which bounds the keep-alive probes too): a device
// server that lost power or its cable is a lost line within about 2 s, while
// frames wait and while the line is quiet alike (the probes then: 1.5 s on
// loopback). A send that finds the buffer full waits 2 s at most.
void tune_connection(int fd) {
    set_option(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    set_option(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
#ifdef TCP_KEEPIDLE
    set_option(fd, IPPROTO_TCP, TCP_KEEPIDLE, 1);
    set_option(fd, IPPROTO_TCP, TCP_KEEPINTVL, 1);
    set_option(fd, IPPROTO_TCP, TCP_KEEPCNT, 2);
#endif
#ifdef TCP_USER_TIMEOUT
    set_option(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, 2000);
#endif
    const timeval send_wait{2, 0};
    (void)setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_wait, sizeof send_wait);
}

// One address tried until the deadline: the descriptor, or -1 with errno.
int connect_one(const addrinfo& address, Clock::time_point deadline, const OpeningCancel* cancel) {
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          address.ai_protocol);
    if (fd < 0) {
        return -1;
    }
    tune_socket(fd);
    int error = 0;
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd entry{fd, POLLOUT, 0};
            int ready = 0;
            while (ready == 0 || (ready < 0 && errno == EINTR)) {
                if (opening_called_off(cancel)) {
                    close(fd);
                    throw OpeningCancelled("opening called off");
                }
                if (remaining_ms(deadline) == 0) {
                    break;
                }
                ready = poll(&entry, 1, std::min(SLICE_MS, remaining_ms(deadline)));
            }
            socklen_t length = sizeof error;
            if (ready <= 0) {
                error = ETIMEDOUT;
            } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                error = errno;
            }
        }
    }
    if (error != 0) {
        close(fd);
        errno = error;
        return -1;
    }
    // Blocking from here: a send waits for room, a receive polls first.
    const int flags = fcntl(fd, F_GETFL);
    (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    tune_connection(fd);
    return fd;
}

}  // namespace

TcpStream::TcpStream(const std::string& host, std::uint16_t port, std::string name,
                     std::chrono::milliseconds timeout, const OpeningCancel* cancel)
    : name_(std::move(name)), socket_(std::make_unique<Socket>()) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (status != 0) {
        throw IoError("cannot connect to " + name_ + ": " +
                      (status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status)));
    }
    const Clock::time_point deadline = Clock::now() + timeout;
    int error = ECONNREFUSED;
    try {
        for (const addrinfo* address = found; address != nullptr && socket_->fd < 0;
             address = address->ai_next) {
            socket_->fd = connect_one(*address, deadline, cancel);
            if (socket_->fd < 0) {
                error = errno;
            }
        }
    } catch (const OpeningCancelled&) {
        freeaddrinfo(found);
        throw OpeningCancelled("cannot connect to " + name_ + ": called off");
    }
    freeaddrinfo(found);
    if (socket_->fd < 0) {
        throw IoError("cannot connect to " + name_ + ": " + std::strerror(error));
    }
}

// Defaulted here, where Socket is complete, as the unique_ptr needs that to delete it.
TcpStream::~TcpStream() = default;

void TcpStream::abort() noexcept {
    if (aborted_.exchange(true)) {
        return;
    }
    set_reset_on_close(socket_->fd);
#ifdef __linux__
    // Connecting to AF_UNSPEC disconnects a TCP socket on Linux: a reset
    // goes to the server and the send queue is purged now, while another
    // thread may still hold the descriptor (it is closed with the stream).
    sockaddr none{};
    none.sa_family = AF_UNSPEC;
    (void)connect(socket_->fd, &none, sizeof none);
#endif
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
        // MSG_NOSIGNAL: a closed connection is an error here, not SIGPIPE.
        const ssize_t count =
            send(socket_->fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0) {
            const int error = errno;
            if (error == EINTR) {
                continue;
            }
            if (error == EAGAIN || error == EWOULDBLOCK) {
                abort();
                lost("the server has taken nothing for 2 s");
            }
            if (is_line_lost(static_cast<SystemError>(error))) {
                lost();
            }
            throw IoError("cannot write to " + name_ + ": " + std::strerror(error));
        }
        sent += static_cast<std::size_t>(count);
    }
}

void TcpStream::wait_acknowledged(std::chrono::milliseconds bound) {
    const Clock::time_point deadline = Clock::now() + bound;
    // On loopback and a site's network the acknowledgement comes within a
    // millisecond or so; the poll below sleeps a millisecond at a time and
    // wakes at once when the connection closes or breaks.
    while (unacknowledged(socket_->fd) > 0) {
        check_open();
        if (Clock::now() >= deadline) {
            abort();
            lost("the server has acknowledged nothing for " +
                 std::to_string((bound.count() + 500) / 1000) + " s");
        }
        pollfd entry{socket_->fd, POLLRDHUP, 0};
        (void)poll(&entry, 1, 1);
    }
    check_open();
}

std::size_t TcpStream::receive(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) {
    if (aborted_) {
        lost();
    }
    pollfd entry{socket_->fd, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(timeout.count()));
    if (ready < 0 && errno != EINTR) {
        throw IoError("cannot wait for " + name_ + ": " + std::strerror(errno));
    }
    if (ready <= 0) {
        return 0;
    }
    const ssize_t count = recv(socket_->fd, into.data(), into.size(), MSG_DONTWAIT);
    if (count < 0) {
        const int error = errno;
        if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK) {
            return 0;
        }
        if (is_line_lost(static_cast<SystemError>(error))) {
            lost(error == ETIMEDOUT ? "no answer from the server for 2 s" : "");
        }
        throw IoError("cannot read " + name_ + ": " + std::strerror(error));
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
    // POLLRDHUP: the server's end closed, even with bytes of the line
    // still unread before it. POLLERR: reset, or given up (ETIMEDOUT).
    pollfd entry{socket_->fd, POLLRDHUP, 0};
    if (poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        int error = 0;
        socklen_t length = sizeof error;
        (void)getsockopt(socket_->fd, SOL_SOCKET, SO_ERROR, &error, &length);
        lost(error == ETIMEDOUT ? "no answer from the server for 2 s" : "");
    }
}

}  // namespace domectl
