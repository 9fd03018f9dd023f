// SPDX-License-Identifier: Apache-2.0
#include "platform/tcp_stream.hpp"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "errors.hpp"

#ifndef POLLRDHUP
// As 0 the flag adds nothing to the masks in check_open, which then goes by POLLHUP and POLLERR
// alone.
#define POLLRDHUP 0
#endif

namespace domectl {

// Carries bytes over a TCP connection with limits on how long connecting and receiving may take.
// The TcpStream constructor resolves the host and tries its addresses in turn through connect_one,
// which leaves a blocking, tuned socket behind. send_all, receive and check_open then work on that
// one descriptor, which Socket closes. A connection that has gone is reported as LineLost through
// lost, other failures as IoError.
struct TcpStream::Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting without end. Fractions are cut
// off, so 0.6 ms left counts as 0.
int remaining_ms(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A refused option is ignored; the connection then works without it.
void set_option(int fd, int level, int name, int value) {
    (void)setsockopt(fd, level, name, &value, sizeof value);
}

// Keep-alive after 10 s of quiet, given up after three probes 5 s apart;
// bytes unacknowledged for 20 s break the connection too. A device server
// that lost power is then a lost line within half a minute, not hours.
void tune(int fd) {
    // Small writes go out at once instead of waiting for earlier bytes to be acknowledged.
    set_option(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    set_option(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
#ifdef TCP_KEEPIDLE
    set_option(fd, IPPROTO_TCP, TCP_KEEPIDLE, 10);
    set_option(fd, IPPROTO_TCP, TCP_KEEPINTVL, 5);
    set_option(fd, IPPROTO_TCP, TCP_KEEPCNT, 3);
#endif
#ifdef TCP_USER_TIMEOUT
    // In milliseconds, unlike the keep-alive times above, which are in seconds.
    set_option(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, 20000);
#endif
}

// One address tried until the deadline: the descriptor, or -1 with errno.
int connect_one(const addrinfo& address, Clock::time_point deadline) {
    // Non-blocking from the start, so that connect returns with EINPROGRESS and the poll below
    // sets the time limit.
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          address.ai_protocol);
    if (fd < 0) {
        return -1;
    }
    int error = 0;
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd entry{fd, POLLOUT, 0};
            int ready = 0;
            do {
                // The time left is worked out anew on each turn, so repeated signals do not
                // stretch the wait past the deadline.
                ready = poll(&entry, 1, remaining_ms(deadline));
            } while (ready < 0 && errno == EINTR && remaining_ms(deadline) > 0);
            // Being writable only says that the attempt is over. SO_ERROR says how it went and
            // leaves 0 in error when the connection stands.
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
        // Set after close, which may change errno; the constructor reads the reason from there.
        errno = error;
        return -1;
    }
    // Blocking from here: a send waits for room, a receive polls first.
    const int flags = fcntl(fd, F_GETFL);
    (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    tune(fd);
    return fd;
}

// Tells errors that mean the connection or the way to the peer is gone from other failures, so
// that callers can raise LineLost for them.
bool is_lost(int error) {
    return error == EPIPE || error == ECONNRESET || error == ECONNABORTED || error == ETIMEDOUT ||
           error == EHOSTUNREACH || error == ENETUNREACH || error == ENOTCONN;
}

}  // namespace

TcpStream::TcpStream(const std::string& host, std::uint16_t port, std::string name,
                     std::chrono::milliseconds timeout)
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
    // One deadline serves all addresses together: of 3000 ms, a first address that takes 2000
    // leaves 1000 for the rest. The name lookup above is not counted in it.
    const Clock::time_point deadline = Clock::now() + timeout;
    int error = ECONNREFUSED;
    for (const addrinfo* address = found; address != nullptr && socket_->fd < 0;
         address = address->ai_next) {
        socket_->fd = connect_one(*address, deadline);
        if (socket_->fd < 0) {
            // Overwritten by each failure, so the message gives the reason of the last address
            // tried.
            error = errno;
        }
    }
    freeaddrinfo(found);
    if (socket_->fd < 0) {
        throw IoError("cannot connect to " + name_ + ": " + std::strerror(error));
    }
}

// Defaulted here, where Socket is complete, as the unique_ptr needs that to delete it.
TcpStream::~TcpStream() = default;

void TcpStream::lost() const { throw LineLost(name_ + ": connection lost"); }

// Returns only when all bytes have been handed to the kernel. send may take fewer than asked: if
// it takes 60 of 100, the next turn starts at byte 60 with 40 to go.
void TcpStream::send_all(std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL: a closed connection is an error here, not SIGPIPE.
        const ssize_t count =
            send(socket_->fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (is_lost(errno)) {
                lost();
            }
            throw IoError("cannot write to " + name_ + ": " + std::strerror(errno));
        }
        sent += static_cast<std::size_t>(count);
    }
}

// Returns 0 when nothing came in time or a signal cut the wait short; a closed connection throws
// instead. The buffer must not be empty, since recv would then return 0 and that is taken for a
// close.
std::size_t TcpStream::receive(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) {
    pollfd entry{socket_->fd, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(timeout.count()));
    if (ready < 0 && errno != EINTR) {
        throw IoError("cannot wait for " + name_ + ": " + std::strerror(errno));
    }
    if (ready <= 0) {
        return 0;
    }
    const ssize_t count = recv(socket_->fd, into.data(), into.size(), 0);
    if (count < 0) {
        if (errno == EINTR || errno == EAGAIN) {
            return 0;
        }
        if (is_lost(errno)) {
            lost();
        }
        throw IoError("cannot read " + name_ + ": " + std::strerror(errno));
    }
    if (count == 0) {
        lost();
    }
    return static_cast<std::size_t>(count);
}

void TcpStream::check_open() {
    // POLLRDHUP: the server's end closed, even with bytes of the line
    // still unread before it.
    pollfd entry{socket_->fd, POLLRDHUP, 0};
    // The timeout of 0 makes this a glance that neither waits nor consumes any bytes.
    if (poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        lost();
    }
}

}  // namespace domectl
