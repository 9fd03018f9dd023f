// SPDX-License-Identifier: Apache-2.0
// How a line opens and fails. A network line against a server on loopback
// that this test plays: a connection turned away at once is a failed
// opening, a server that closes a quiet line is seen by check(), and an
// opening that waits on a silent server is called off by its cancel. A local
// line whose device hangs up is lost to check() and to writes alike.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "errors.hpp"
#include "platform/serial_port.hpp"

namespace domectl {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const LineSettings SETTINGS{4800, 8, 'N', 1};

// A listening socket on a free loopback port; serve runs once, on its own
// thread, with the accepted connection.
class Server {
  public:
    explicit Server(std::function<void(int)> serve) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 4) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, serve] {
            const int connection = accept(listener_, nullptr, nullptr);
            if (connection >= 0) {
                serve(connection);
                close(connection);
            }
        });
    }
    ~Server() {
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    std::string url(const char* scheme) const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }
    std::string name() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// What the opening threw: its message, and whether it was a lost line (it
// must not be: the back-off of a reopening line goes on only for failures).
struct Failure {
    std::string message;
    bool lost = false;
};

Failure opening_failure(const std::string& url, const OpeningCancel* cancel = nullptr) {
    try {
        (void)open_serial_port(url, SETTINGS, {}, cancel);
    } catch (const LineLost& lost) {
        return {lost.what(), true};
    } catch (const IoError& error) {
        return {error.what(), false};
    }
    return {"opened", false};
}

TEST(NetworkOpening, AConnectionTheServerClosesAtOnceIsAFailedOpening) {
    struct Case {
        const char* said;
        const char* quoted;
    };
    const Case cases[] = {
        {"Port already in use\r\n", " (it said 'Port already in use')"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const std::string said = c.said;
        Server server(
            [said](int connection) { (void)!write(connection, said.data(), said.size()); });
        const Failure failure = opening_failure(server.url("tcp"));
        EXPECT_FALSE(failure.lost);
        EXPECT_EQ(failure.message, "cannot use " + server.name() +
                                       " as a serial line: the server closed the connection" +
                                       c.quoted);
    }
}

TEST(NetworkOpening, CheckSeesAServerCloseAQuietLine) {
    std::atomic<bool> release{false};
    Server server([&release](int) {
        while (!release) {
            std::this_thread::sleep_for(5ms);
        }
    });
    const std::unique_ptr<SerialPort> port = open_serial_port(server.url("tcp"), SETTINGS);
    EXPECT_NO_THROW(port->check());
    const std::uint8_t frame[] = {0x01, 0x83, 0x7C};
    EXPECT_NO_THROW(port->write_and_drain(frame));
    release = true;
    const Clock::time_point deadline = Clock::now() + 2s;
    bool seen = false;
    while (!seen && Clock::now() < deadline) {
        try {
            port->check();
            std::this_thread::sleep_for(10ms);
        } catch (const LineLost& lost) {
            seen = true;
            EXPECT_EQ(std::string(lost.what()), server.name() + ": connection lost");
        }
    }
    EXPECT_TRUE(seen) << "check() never saw the close";
    // And the line stays lost.
    EXPECT_THROW(port->write_and_drain(frame), LineLost);
    EXPECT_THROW(port->check(), LineLost);
}

// check() on one thread while another writes, as a reopening line does it:
// both go on while the server reads, and both see it close.
TEST(NetworkOpening, CheckRunsBesideTheWriter) {
    std::atomic<bool> release{false};
    Server server([&release](int connection) {
        std::uint8_t buffer[64];
        while (!release) {
            (void)!read(connection, buffer, sizeof buffer);
        }
    });
    const std::unique_ptr<SerialPort> port = open_serial_port(server.url("tcp"), SETTINGS);
    std::atomic<bool> writer_lost{false};
    std::thread writer([&] {
        const std::uint8_t frame[] = {0x01, 0xC0, 0x81, 0x31, 0x8D};
        try {
            for (int i = 0; i < 2000; ++i) {
                port->write_and_drain(frame);
                if (i == 100) {
                    release = true;
                }
            }
        } catch (const LineLost&) {
            writer_lost = true;
        }
    });
    bool checker_lost = false;
    const Clock::time_point deadline = Clock::now() + 3s;
    while (!checker_lost && Clock::now() < deadline) {
        try {
            port->check();
        } catch (const LineLost&) {
            checker_lost = true;
        }
    }
    writer.join();
    EXPECT_TRUE(checker_lost);
    EXPECT_TRUE(writer_lost);
}

TEST(NetworkOpening, ACancelEndsAnOpeningThatWaitsOnASilentServer) {
    std::atomic<bool> release{false};
    Server server([&release](int) {
        while (!release) {
            std::this_thread::sleep_for(5ms);
        }
    });
    OpeningCancel cancel;
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(200ms);
        cancel.cancel();
    });
    const Clock::time_point started = Clock::now();
    const Failure failure = opening_failure(server.url("rfc2217"), &cancel);
    const auto took = Clock::now() - started;
    canceller.join();
    release = true;
    EXPECT_EQ(failure.message, "cannot use " + server.name() + " as a serial line: called off");
    // Without the cancel it waits 5 s for the negotiation's answer.
    EXPECT_LT(took, 600ms);
}

// A local device whose other side goes (a pseudo-terminal's master closed,
// as socat ending does): check() says so without a write, and the write
// after is a lost line too, not a plain failure (EIO).
TEST(LocalLine, CheckAndWritesSeeAHungUpDevice) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string path = ptsname(master);
    const std::unique_ptr<SerialPort> port = open_serial_port(path, SETTINGS);
    EXPECT_NO_THROW(port->check());
    close(master);
    try {
        port->check();
        ADD_FAILURE() << "check() did not see the hang-up";
    } catch (const LineLost& lost) {
        EXPECT_EQ(std::string(lost.what()), path + ": line hung up");
    }
    const std::uint8_t frame[] = {0x01, 0x83, 0x7C};
    EXPECT_THROW(port->write_and_drain(frame), LineLost);
}

}  // namespace
}  // namespace domectl
#endif
