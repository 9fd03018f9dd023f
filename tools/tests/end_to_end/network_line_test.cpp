// SPDX-License-Identifier: Apache-2.0
// Lines on a serial device server: Debian's ser2net, started here with a
// configuration of its own on free loopback ports, bridges raw TCP and
// Telnet with COM port control to a pseudo-terminal whose other side the
// test reads and writes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/background_process.hpp"
#include "support/bytes.hpp"
#include "support/child_process.hpp"
#include "support/pipe.hpp"
#include "support/pty_pair.hpp"
#include "support/temporary_directory.hpp"

namespace domectl::testing {
namespace {

using namespace std::chrono_literals;

const char SER2NET[] = "/usr/sbin/ser2net";

// A port nothing listens on at the moment; ser2net may lose it to another
// program before it binds, which the fixture notices and tries again.
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        throw std::runtime_error("no free port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

// Whether a socket listens on 127.0.0.1:port, from the kernel's table: a
// look that connects nothing, so ser2net opens no device for it.
bool listening(int port) {
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted && state == "0A") {
            return true;
        }
    }
    return false;
}

std::string file_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// ser2net bridging both kinds of port to the pseudo-terminal, which it sets
// to 9600 8N2 on opening: settings of the installer's that rfc2217:// must
// change and tcp:// must leave. (A pseudo-terminal keeps the baud rate and
// the stop bits it is given, but always 8 data bits and no parity.)
class Ser2net {
  public:
    explicit Ser2net(const std::string& device) {
        for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
            raw_ = free_port();
            rfc2217_ = free_port();
            const std::string config = directory_.file(
                "ser2net.yaml",
                "connection: &raw\n"
                "  accepter: tcp,127.0.0.1," + std::to_string(raw_) + "\n"
                "  connector: serialdev," + device + ",9600n82,local\n"
                "connection: &rfc2217\n"
                "  accepter: telnet(rfc2217),tcp,127.0.0.1," + std::to_string(rfc2217_) + "\n"
                "  connector: serialdev," + device + ",9600n82,local\n");
            log_ = (directory_.path() / "ser2net.log").string();
            const int log = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            process_.emplace(SER2NET,
                             std::vector<std::string>{"-n", "-c", config, "-P",
                                                      (directory_.path() / "pid").string()},
                             -1, log, log);
            close(log);
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            while (!(listening(raw_) && listening(rfc2217_)) &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(10ms);
            }
            if (!(listening(raw_) && listening(rfc2217_))) {
                process_.reset();
            }
        }
        if (!process_) {
            throw std::runtime_error("ser2net did not listen within 5 s: " + file_text(log_));
        }
    }

    std::string raw_url() const { return "tcp://127.0.0.1:" + std::to_string(raw_); }
    std::string rfc2217_url() const { return "rfc2217://127.0.0.1:" + std::to_string(rfc2217_); }
    std::string log() const { return file_text(log_); }

    void kill() {
        process_->signal(SIGKILL);
        process_->wait(5s);
    }

  private:
    TemporaryDirectory directory_;
    std::string log_;
    int raw_ = 0;
    int rfc2217_ = 0;
    std::optional<BackgroundProcess> process_;
};

// The address as messages name it.
std::string name_of(const std::string& url) { return url.substr(url.find("//") + 2); }

class NetworkLine : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(access(SER2NET, X_OK), 0) << "ser2net is a test need"; }

    PtyPair line_;
    Ser2net server_{line_.path()};
};

// Reads the test's side of the line until it holds size bytes, 5 s at most.
Bytes line_bytes(int master, std::size_t size, Bytes sofar = {}) {
    std::string text(sofar.begin(), sofar.end());
    read_until(master, text, [size](const std::string& got) { return got.size() >= size; }, 5s);
    return {text.begin(), text.end()};
}

// Address 122's FOCUS_PLUS has the checksum 0xFF (0x7A + 0x87 = 0x101), and
// address 255 starts its frame with one: a Telnet line must double both.
const char SCRIPT[] = "address 122\nfocus 1\naddress 255\nfocus 1\n";
const Bytes FRAMES = {0x7A, 0x87, 0xFF, 0xFF, 0x87, 0x7A};

TEST_F(NetworkLine, TheFramesArriveExactlyOverRawTcpAndTelnet) {
    for (const std::string& url : {server_.raw_url(), server_.rfc2217_url()}) {
        SCOPED_TRACE(url);
        const ChildResult run = run_child(DOMECTL_PATH, {"run", "--port", url}, SCRIPT, line_.master());
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(hex_of(line_bytes(line_.master(), FRAMES.size(), run.line)), hex_of(FRAMES))
            << server_.log();
    }
}

// What the pseudo-terminal is set to while a command holds the line.
struct Framing {
    speed_t speed;
    tcflag_t size;
    bool parity;
    bool two_stop_bits;
    bool operator==(const Framing&) const = default;
};

Framing framing_of(const PtyPair& pty) {
    const termios options = pty.settings();
    return {cfgetospeed(&options), options.c_cflag & CSIZE, (options.c_cflag & PARENB) != 0,
            (options.c_cflag & CSTOPB) != 0};
}

std::string shown_framing(const Framing& framing) {
    return "speed code " + std::to_string(framing.speed) + ", size flag " +
           std::to_string(framing.size) + (framing.parity ? ", parity" : ", no parity") +
           (framing.two_stop_bits ? ", 2 stop bits" : ", 1 stop bit");
}

// decode and listen through either kind of port: the line's bytes come
// out of Telnet unescaped, its commands skipped, and COM port control has
// set the port to 4800 8N1 while raw TCP left the installer's 9600 8N2.
TEST_F(NetworkLine, DecodeAndListenReadThroughTheServer) {
    const Framing announced{B4800, CS8, false, false};
    const Framing installers{B9600, CS8, false, true};
    struct Case {
        std::string command;
        std::string url;
        Framing framing;
        const char* listing;
    };
    const Case cases[] = {
        {"decode", server_.raw_url(), installers,
         "7A 87 FF  address 122  FOCUS_PLUS\nFF 87 7A  address 255  FOCUS_PLUS\n"},
        {"decode", server_.rfc2217_url(), announced,
         "7A 87 FF  address 122  FOCUS_PLUS\nFF 87 7A  address 255  FOCUS_PLUS\n"},
        {"listen", server_.rfc2217_url(), announced,
         "address 122  focus plus\naddress 255  focus plus\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " " + c.url);
        const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
        Pipe out(Pipe::ReadEnd::nonblocking);
        Pipe err(Pipe::ReadEnd::nonblocking);
        BackgroundProcess command(DOMECTL_PATH, {c.command, "--port", c.url}, nothing, out.write,
                                  err.write);
        close(nothing);
        out.close_write();
        err.close_write();
        // The settings are on the port once the command has opened it.
        Framing seen{};
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while ((seen = framing_of(line_)) != c.framing && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(seen, c.framing) << shown_framing(seen) << "\n" << read_available(err.read);
        // The raw port's settings are ser2net's as soon as it opens the
        // device; a moment more lets the command finish connecting.
        std::this_thread::sleep_for(200ms);
        const Bytes written = FRAMES;
        ASSERT_EQ(write(line_.master(), written.data(), written.size()),
                  static_cast<ssize_t>(written.size()));
        std::string heard;
        EXPECT_TRUE(read_until(out.read, heard, [&](const std::string& text) {
            return text.size() >= std::string(c.listing).size();
        }, 5s)) << heard << read_available(err.read);
        command.signal(SIGINT);
        EXPECT_EQ(command.wait(5s), 0);
        heard += read_available(out.read);
        EXPECT_EQ(heard, c.listing);
        EXPECT_EQ(read_available(err.read), "");
    }
}

// The server goes away under a command: it says so and ends with status 1,
// the reader with what it had read listed, run once it tried the stops.
TEST_F(NetworkLine, AKilledServerIsALostConnection) {
    struct Case {
        std::vector<std::string> arguments;
        std::string url;
        const char* script;
    };
    const Case cases[] = {
        {{"decode"}, server_.raw_url(), ""},
        {{"listen"}, server_.rfc2217_url(), ""},
        // Interrupted in a long wait: the stops meet the closed connection.
        {{"run"}, server_.rfc2217_url(), "move -5000 0 0\nwait 60000\n"},
    };
    // One server per case: a killed one stays dead.
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        PtyPair line;
        std::optional<Ser2net> fresh;
        if (!first) {
            fresh.emplace(line.path());
        }
        Ser2net& server = first ? server_ : *fresh;
        PtyPair& pty = first ? line_ : line;
        first = false;
        const std::string url =
            c.url.find("rfc2217") == 0 ? server.rfc2217_url() : server.raw_url();

        Pipe in;
        Pipe out(Pipe::ReadEnd::nonblocking);
        Pipe err(Pipe::ReadEnd::nonblocking);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--port", url});
        BackgroundProcess command(DOMECTL_PATH, arguments, in.read, out.write, err.write);
        in.close_read();
        out.close_write();
        err.close_write();
        ASSERT_EQ(write(in.write, c.script, std::string(c.script).size()),
                  static_cast<ssize_t>(std::string(c.script).size()));
        in.close_write();

        std::string heard;
        if (c.arguments[0] == "run") {
            // TILT_STOP and PAN_WEST at speed 49 have gone down the line.
            const Bytes moved = line_bytes(pty.master(), 8);
            ASSERT_EQ(hex_of(moved), "01 86 79 01 C0 81 31 8D") << read_available(err.read);
        } else {
            std::this_thread::sleep_for(300ms);
            const std::string frame("\x01\x83\x7C", 3);
            ASSERT_EQ(write(pty.master(), frame.data(), frame.size()), 3);
            EXPECT_TRUE(read_until(out.read, heard, [](const std::string& text) {
                return text.find('\n') != std::string::npos;
            }, 5s)) << heard << read_available(err.read);
        }
        server.kill();
        if (c.arguments[0] == "run") {
            command.signal(SIGINT);
        }
        EXPECT_EQ(command.wait(5s), 1);
        heard += read_available(out.read);
        if (c.arguments[0] == "decode") {
            EXPECT_EQ(heard, "01 83 7C  address 1  PAN_STOP\n");
        } else if (c.arguments[0] == "listen") {
            EXPECT_EQ(heard, "address 1  pan stopped\n");
        }
        EXPECT_EQ(read_available(err.read), "domectl: " + name_of(url) + ": connection lost\n");
    }
}

// Lines that cannot be had: each named in its message, with the status of
// a usage mistake (2) or of a system's refusal (1).
TEST_F(NetworkLine, UnusableLinesAreRefusedWithTheReason) {
    // Nothing listens here once the probe's socket is closed.
    const std::string closed = "127.0.0.1:" + std::to_string(free_port());
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"--port", "tcp://127.0.0.1"},
         2,
         "domectl: --port: expected a device, tcp://HOST:PORT, socket://HOST:PORT or "
         "rfc2217://HOST:PORT, got 'tcp://127.0.0.1'\n"},
        {{"--port", "socket://" + closed}, 1,
         "domectl: cannot connect to " + closed + ": Connection refused\n"},
        {{"--port", server_.raw_url(), "--rs485"}, 2,
         "domectl: --rs485: only for a local UART; a device server drives its own RS-485 line, "
         "not " + name_of(server_.raw_url()) + "\n"},
        {{"--port", line_.path(), "--rs485"}, 1,
         "domectl: " + line_.path() + ": no kernel RS-485 mode (Inappropriate ioctl for device)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        std::vector<std::string> arguments = {"run"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ChildResult run = run_child(DOMECTL_PATH, arguments, "focus 1\n");
        EXPECT_EQ(run.exit_status, c.status);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
}  // namespace domectl::testing
