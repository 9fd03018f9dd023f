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
#include "support/build_paths.hpp"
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

// ser2net bridging both kinds of port to the pseudo-terminal, with
// kickolduser as docs/network-lines.md gives it. It sets the terminal to
// 9600 8N2 on opening: settings of the installer's that rfc2217:// must
// change and tcp:// must leave. (A pseudo-terminal keeps the baud rate and
// the stop bits it is given, but always 8 data bits and no parity.)
class Ser2net {
  public:
    explicit Ser2net(const std::string& device) {
        for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
            raw_ = free_port();
            rfc2217_ = free_port();
            const std::string config =
                directory_.file("ser2net.yaml",
                                "connection: &raw\n"
                                "  accepter: tcp,127.0.0.1," +
                                    std::to_string(raw_) +
                                    "\n"
                                    "  connector: serialdev," +
                                    device +
                                    ",9600n82,local\n"
                                    "  options:\n"
                                    "    kickolduser: true\n"
                                    "connection: &rfc2217\n"
                                    "  accepter: telnet(rfc2217),tcp,127.0.0.1," +
                                    std::to_string(rfc2217_) +
                                    "\n"
                                    "  connector: serialdev," +
                                    device +
                                    ",9600n82,local\n"
                                    "  options:\n"
                                    "    kickolduser: true\n");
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

// A line and its server, new for each case: ser2net lets one connection at
// a time have the device, and lets it go a moment after the connection
// closes.
struct Bench {
    PtyPair line;
    Ser2net server{line.path()};
};

class NetworkLine : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(access(SER2NET, X_OK), 0) << "ser2net is a test need"; }
};

// Reads the test's side of the line until it holds size bytes, 5 s at most.
Bytes line_bytes(int master, std::size_t size, Bytes sofar = {}) {
    std::string text(sofar.begin(), sofar.end());
    read_until(
        master, text, [size](const std::string& got) { return got.size() >= size; }, 5s);
    return {text.begin(), text.end()};
}

// Address 122's FOCUS_PLUS has the checksum 0xFF (0x7A + 0x87 = 0x101), and
// address 255 starts its frames with one: a Telnet line must double both.
// The run ends with the focus stops it owes.
const char SCRIPT[] = "address 122\nfocus 1\naddress 255\nfocus 1\n";
const Bytes FRAMES = {0x7A, 0x87, 0xFF, 0xFF, 0x87, 0x7A};
const Bytes RUN = {0x7A, 0x87, 0xFF, 0xFF, 0x87, 0x7A, 0x7A, 0x89, 0xFD, 0xFF, 0x89, 0x78};

TEST_F(NetworkLine, TheFramesArriveExactlyOverRawTcpAndTelnet) {
    for (const bool telnet : {false, true}) {
        Bench bench;
        const std::string url = telnet ? bench.server.rfc2217_url() : bench.server.raw_url();
        SCOPED_TRACE(url);
        const ChildResult run =
            run_child(build_paths::domectl, {"run", "--port", url}, SCRIPT, bench.line.master());
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(hex_of(line_bytes(bench.line.master(), RUN.size(), run.line)), hex_of(RUN))
            << bench.server.log();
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

// A command reading the line through the server, its output and errors on
// pipes, standard input from the script.
class Reader {
  public:
    Reader(std::vector<std::string> arguments, const std::string& url, const std::string& script)
        : out_(Pipe::ReadEnd::nonblocking), err_(Pipe::ReadEnd::nonblocking) {
        arguments.insert(arguments.end(), {"--port", url});
        Pipe in;
        process_.emplace(build_paths::domectl, arguments, in.read, out_.write, err_.write);
        in.close_read();
        out_.close_write();
        err_.close_write();
        if (write(in.write, script.data(), script.size()) != static_cast<ssize_t>(script.size())) {
            throw std::runtime_error("cannot hand over the script");
        }
    }

    BackgroundProcess& process() { return *process_; }
    // Reads the output until it holds at least size bytes, 5 s at most.
    bool hear(std::size_t size) {
        return read_until(
            out_.read, heard_, [size](const std::string& text) { return text.size() >= size; }, 5s);
    }
    const std::string& heard() {
        heard_ += read_available(out_.read);
        return heard_;
    }
    std::string errors() { return errors_ += read_available(err_.read); }

  private:
    Pipe out_;
    Pipe err_;
    std::optional<BackgroundProcess> process_;
    std::string heard_;
    std::string errors_;
};

// Waits up to 5 s for the pseudo-terminal to take the framing: the server
// has opened the device for the command, and set it. Returns what it saw.
Framing framing_when_set(const PtyPair& pty, const Framing& wanted) {
    Framing seen{};
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while ((seen = framing_of(pty)) != wanted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    return seen;
}

const Framing ANNOUNCED{B4800, CS8, false, false};
const Framing INSTALLERS{B9600, CS8, false, true};

// decode and listen through either kind of port: the line's bytes come
// out of Telnet unescaped, its commands skipped, and COM port control has
// set the port to 4800 8N1 while raw TCP left the installer's 9600 8N2.
TEST_F(NetworkLine, DecodeAndListenReadThroughTheServer) {
    struct Case {
        const char* command;
        bool telnet;
        Framing framing;
        const char* listing;
    };
    const Case cases[] = {
        {"decode", false, INSTALLERS,
         "7A 87 FF  address 122  FOCUS_PLUS\nFF 87 7A  address 255  FOCUS_PLUS\n"},
        {"decode", true, ANNOUNCED,
         "7A 87 FF  address 122  FOCUS_PLUS\nFF 87 7A  address 255  FOCUS_PLUS\n"},
        {"listen", true, ANNOUNCED, "address 122  focus plus\naddress 255  focus plus\n"},
    };
    for (const Case& c : cases) {
        Bench bench;
        const std::string url = c.telnet ? bench.server.rfc2217_url() : bench.server.raw_url();
        SCOPED_TRACE(std::string(c.command) + " " + url);
        Reader command({c.command}, url, "");
        const Framing seen = framing_when_set(bench.line, c.framing);
        ASSERT_EQ(seen, c.framing) << shown_framing(seen) << "\n" << command.errors();
        // ser2net sets the raw port's settings as it opens the device; a
        // moment more lets the command finish connecting.
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(write(bench.line.master(), FRAMES.data(), FRAMES.size()),
                  static_cast<ssize_t>(FRAMES.size()));
        EXPECT_TRUE(command.hear(std::string(c.listing).size()))
            << command.heard() << command.errors();
        command.process().signal(SIGINT);
        EXPECT_EQ(command.process().wait(5s), 0);
        EXPECT_EQ(command.heard(), c.listing);
        EXPECT_EQ(command.errors(), "");
    }
}

// The server goes away under a command: it says so and ends with status 1,
// a reader with what it had read listed, run once it tried the stops.
TEST_F(NetworkLine, AKilledServerIsALostConnection) {
    struct Case {
        const char* command;
        bool telnet;
        const char* listing;
    };
    const Case cases[] = {
        {"decode", false, "01 83 7C  address 1  PAN_STOP\n"},
        {"listen", true, "address 1  pan stopped\n"},
        // The driver's trace line, then what was written: the stop sent
        // into the closed connection is not listed.
        {"run", true,
         "Pan\n01 86 79  address 1  TILT_STOP\n01 C0 81 31 8D  address 1  PAN_WEST speed 49\n"},
    };
    for (const Case& c : cases) {
        Bench bench;
        const std::string url = c.telnet ? bench.server.rfc2217_url() : bench.server.raw_url();
        SCOPED_TRACE(std::string(c.command) + " " + url);
        const bool run = std::string(c.command) == "run";
        Reader command(run ? std::vector<std::string>{"run", "--echo"}
                           : std::vector<std::string>{c.command},
                       url, run ? "move -5000 0 0\nwait 60000\n" : "");
        if (run) {
            // TILT_STOP and PAN_WEST at speed 49 have gone down the line.
            EXPECT_EQ(hex_of(line_bytes(bench.line.master(), 8)), "01 86 79 01 C0 81 31 8D")
                << command.errors();
        } else {
            const Framing wanted = c.telnet ? ANNOUNCED : INSTALLERS;
            const Framing seen = framing_when_set(bench.line, wanted);
            ASSERT_EQ(seen, wanted) << shown_framing(seen) << "\n" << command.errors();
            std::this_thread::sleep_for(200ms);
            ASSERT_EQ(write(bench.line.master(), "\x01\x83\x7C", 3), 3);
            EXPECT_TRUE(command.hear(std::string(c.listing).size()))
                << command.heard() << command.errors();
        }
        bench.server.kill();
        // Interrupted in its long wait, run sends the stops into the closed
        // connection.
        if (run) {
            command.process().signal(SIGINT);
        }
        EXPECT_EQ(command.process().wait(5s), 1);
        EXPECT_EQ(command.heard(), c.listing);
        if (run) {
            // Said once; the stop owed is tried while the line is opened
            // again, and the dome it could not reach is named.
            EXPECT_EQ(command.errors().substr(0, command.errors().find('\n') + 1),
                      "domectl: " + name_of(url) +
                          ": connection lost; the script ends, and the line is opened again for "
                          "up to 3 s to send the stops\n");
            EXPECT_NE(command.errors().find(
                          "domectl: dome 1 may still be moving (pan): its stop could not be sent\n"),
                      std::string::npos)
                << command.errors();
        } else {
            EXPECT_EQ(command.errors(), "domectl: " + name_of(url) + ": connection lost\n");
        }
    }
}

// Lines that cannot be had: each named in its message, with the status of
// a usage mistake (2) or of a system's refusal (1).
TEST_F(NetworkLine, UnusableLinesAreRefusedWithTheReason) {
    Bench bench;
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
        {{"--port", "socket://" + closed},
         1,
         "domectl: cannot connect to " + closed + ": Connection refused\n"},
        {{"--port", bench.server.raw_url(), "--rs485"},
         2,
         "domectl: --rs485: only for a local UART; a device server drives its own RS-485 line, "
         "not " +
             name_of(bench.server.raw_url()) + "\n"},
        {{"--port", bench.line.path(), "--rs485"},
         1,
         "domectl: " + bench.line.path() +
             ": no kernel RS-485 mode (Inappropriate ioctl for device)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        std::vector<std::string> arguments = {"run"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ChildResult run = run_child(build_paths::domectl, arguments, "focus 1\n");
        EXPECT_EQ(run.exit_status, c.status);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
    }
}

// While another connection has the device, ser2net says so and closes:
// a failed opening, whose message passes on what it said, over Telnet and
// raw TCP alike; nothing is echoed as sent.
TEST_F(NetworkLine, ADeviceInUseIsRefusedWithTheServersWords) {
    // The holder on one kind of port, the run on the other.
    for (const bool holder_telnet : {false, true}) {
        Bench bench;
        const std::string held =
            holder_telnet ? bench.server.rfc2217_url() : bench.server.raw_url();
        const std::string url = holder_telnet ? bench.server.raw_url() : bench.server.rfc2217_url();
        SCOPED_TRACE(url);
        Reader holder({"decode"}, held, "");
        const Framing wanted = holder_telnet ? ANNOUNCED : INSTALLERS;
        const Framing seen = framing_when_set(bench.line, wanted);
        ASSERT_EQ(seen, wanted) << shown_framing(seen) << "\n" << holder.errors();
        const std::string refused = "domectl: cannot use " + name_of(url) +
                                    " as a serial line: the server closed the connection";
        // Once, under ASan on a loaded machine, the refusal came without the
        // words (ser2net closes with our opening bytes unread, which resets
        // the connection): the words must come through in one of three tries,
        // the refusal in every one.
        ChildResult run;
        for (int attempt = 0; attempt < 3; ++attempt) {
            run = run_child(build_paths::domectl, {"run", "--echo", "--port", url}, "focus 1\n");
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err.rfind(refused, 0), 0u) << run.err;
            if (run.err != refused + "\n") {
                break;
            }
        }
        EXPECT_EQ(run.err, refused + " (it said 'Port's device already in use')\n");
    }
}

}  // namespace
}  // namespace domectl::testing
