// SPDX-License-Identifier: Apache-2.0
#pragma once
// A TCP connection to a serial device server: BSD sockets here, Winsock on
// Windows. Each platform has its own, in platform/<os>/tcp_stream.cpp.
//
// Threads: one writer (send_all, wait_acknowledged) and one reader
// (receive) may use it at once; check_open and abort may be called from
// any thread at any time, and never wait.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/opening_cancel.hpp"

namespace domectl {

class TcpStream {
  public:
    // Connects to host and port within the time given, without Nagle's
    // delay (a frame leaves when it is written), with a send buffer as
    // small as the system allows, and with the connection given up once
    // bytes have waited 2 s for the server's acknowledgement or the server
    // has not answered keep-alive probes for about 2 s. name is how
    // messages call it. Throws IoError "cannot connect to NAME: REASON",
    // OpeningCancelled when called off (checked every 20 ms).
    TcpStream(const std::string& host, std::uint16_t port, std::string name,
              std::chrono::milliseconds timeout, const OpeningCancel* cancel = nullptr);
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;
    // Closes with a reset (SO_LINGER 0): whatever the connection still held
    // is dropped, never sent.
    ~TcpStream();

    // Sends every byte. Throws LineLost when the connection has gone.
    void send_all(std::span<const std::uint8_t> bytes);

    // Returns once the server has acknowledged every byte sent (Linux: the
    // socket's unacknowledged bytes, SIOCOUTQ, are 0; Windows: SIO_TCP_INFO's
    // bytes in flight, where the system has it, else at once). Throws
    // LineLost, and aborts the connection, when bound passes first or the
    // connection goes.
    void wait_acknowledged(std::chrono::milliseconds bound);

    // Waits up to timeout for bytes and returns how many came: 0 when none
    // came in time or a signal arrived. Throws LineLost when the server has
    // closed or broken the connection.
    std::size_t receive(std::span<std::uint8_t> into, std::chrono::milliseconds timeout);

    // Throws LineLost when the server has closed or broken the connection,
    // or it was aborted, without waiting and without taking any byte that
    // came in.
    void check_open();

    // Breaks the connection at once with a reset, dropping whatever it still
    // held to send (and what came in unread); every use after throws
    // LineLost. The other calls leave a connection that failed as it is, so
    // that what the server said before it closed can still be read.
    void abort() noexcept;

    const std::string& name() const { return name_; }

  private:
    [[noreturn]] void lost(const std::string& why = {});

    std::string name_;
    struct Socket;
    std::unique_ptr<Socket> socket_;
    std::atomic<bool> aborted_{false};
};

}  // namespace domectl
