// SPDX-License-Identifier: Apache-2.0
#pragma once
// A TCP connection to a serial device server: BSD sockets here, Winsock on
// Windows. Each platform has its own, in platform/<os>/tcp_stream.cpp.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace domectl {

class TcpStream {
  public:
    // Connects to host and port within the time given, without Nagle's
    // delay (a frame leaves when it is written) and with keep-alive probes
    // (a server that vanished is noticed while the line is quiet). name is
    // how messages call it. Throws IoError "cannot connect to NAME: REASON".
    TcpStream(const std::string& host, std::uint16_t port, std::string name,
              std::chrono::milliseconds timeout);
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;
    ~TcpStream();

    // Sends every byte. Throws LineLost when the connection has gone.
    void send_all(std::span<const std::uint8_t> bytes);

    // Waits up to timeout for bytes and returns how many came: 0 when none
    // came in time or a signal arrived. Throws LineLost when the server has
    // closed or broken the connection.
    std::size_t receive(std::span<std::uint8_t> into, std::chrono::milliseconds timeout);

    // Throws LineLost when the server has closed or broken the connection,
    // without waiting and without taking any byte that came in.
    void check_open();

    const std::string& name() const { return name_; }

  private:
    [[noreturn]] void lost() const;

    std::string name_;
    struct Socket;
    std::unique_ptr<Socket> socket_;
};

}  // namespace domectl
