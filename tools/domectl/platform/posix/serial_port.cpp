// SPDX-License-Identifier: Apache-2.0
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "errors.hpp"
#include "platform/line_errors.hpp"
#include "platform/line_openers.hpp"

namespace domectl {

namespace {

struct BaudRate {
    unsigned baud;
    speed_t code;
};

constexpr std::array<BaudRate, 13> BAUD_RATES = {{
    {300, B300},
    {600, B600},
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {921600, B921600},
}};

tcflag_t size_flag(int data_bits) {
    switch (data_bits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

std::string reason() { return std::strerror(errno); }

class PosixSerialPort final : public SerialPort {
  public:
    PosixSerialPort(std::string device, int fd) : device_(std::move(device)), fd_(fd) {}
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;
    ~PosixSerialPort() override {
        // The exclusive claim would outlive us while others hold the device.
        (void)ioctl(fd_, TIOCNXCL);
        close(fd_);
    }

    void write_and_drain(std::span<const std::uint8_t> bytes) override {
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t count = write(fd_, bytes.data() + written, bytes.size() - written);
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                failed("cannot write to " + device_, errno);
            }
            written += static_cast<std::size_t>(count);
        }
        while (tcdrain(fd_) != 0) {
            if (errno != EINTR) {
                failed("cannot drain " + device_, errno);
            }
        }
    }

    std::optional<std::size_t> read_some(std::span<std::uint8_t> into,
                                         std::chrono::milliseconds timeout) override {
        pollfd entry{fd_, POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(timeout.count()));
        if (ready < 0 && errno != EINTR) {
            throw IoError("cannot wait for " + device_ + ": " + reason());
        }
        if (ready <= 0) {
            return 0;
        }
        // Unplugged, or the other side of a pseudo-terminal closed: poll
        // says POLLHUP, with or without POLLIN, and reads give 0 or EIO.
        if ((entry.revents & POLLIN) == 0) {
            throw hung_up();
        }
        const ssize_t count = read(fd_, into.data(), into.size());
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                return 0;
            }
            failed("cannot read " + device_, errno);
        }
        // With VMIN 1 a read that poll let through returns at least one byte
        // while the line is there; none means it has gone.
        if (count == 0) {
            throw hung_up();
        }
        return static_cast<std::size_t>(count);
    }

    // A device that hung up or was removed says so to poll at once, whoever
    // else is reading or writing it.
    void check() override {
        pollfd entry{fd_, 0, 0};
        if (poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            throw hung_up();
        }
    }

  private:
    LineLost hung_up() const { return LineLost(device_ + ": line hung up"); }

    // A lost line is told as a hang-up, whichever call met it.
    [[noreturn]] void failed(const std::string& what, int error) const {
        if (is_line_lost(static_cast<SystemError>(error))) {
            throw hung_up();
        }
        throw IoError(what + ": " + std::strerror(error));
    }

    std::string device_;
    int fd_;
};

}  // namespace

std::string access_hint(const std::string& device) {
    struct stat status {};
    const passwd* user = getpwuid(geteuid());
    const std::string user_name = user != nullptr ? user->pw_name : "$USER";
    if (stat(device.c_str(), &status) != 0) {
        return "(the group that owns the device may use it, dialout on Debian: join it with "
               "'sudo adduser " + user_name + " GROUP' and log in again)";
    }
    const group* group_entry = getgrgid(status.st_gid);
    const passwd* owner_entry = getpwuid(status.st_uid);
    const std::string group_name =
        group_entry != nullptr ? group_entry->gr_name : std::to_string(status.st_gid);
    const std::string owner_name =
        owner_entry != nullptr ? owner_entry->pw_name : std::to_string(status.st_uid);
    const auto both = [&](mode_t read, mode_t write) {
        return (status.st_mode & read) != 0 && (status.st_mode & write) != 0;
    };
    // Joining root's group is no advice to give, nor a group that may not
    // write.
    if (both(S_IRGRP, S_IWGRP) && status.st_gid != 0 && group_entry != nullptr) {
        return "(its group " + group_name + " may use it: join it with 'sudo adduser " +
               user_name + " " + group_name + "' and log in again)";
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(status.st_mode & 0777));
    const std::string who =
        both(S_IRUSR, S_IWUSR) ? "only its owner " + owner_name : std::string("only root");
    return "(" + who + " may read and write it: mode " + mode + ", owner " + owner_name +
           ", group " + group_name + ")";
}

namespace {

// Who holds an flock on the device, from /proc/locks: " (by process PID,
// NAME)", or nothing where the system does not tell.
std::string lock_holder(const std::string& device) {
    struct stat status {};
    if (stat(device.c_str(), &status) != 0) {
        return "";
    }
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(status.st_dev),
                  minor(status.st_dev), static_cast<unsigned long long>(status.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 4242 00:05:87 0 EOF"
        std::istringstream fields(line);
        std::string number, kind, advisory, access, pid, file;
        fields >> number >> kind >> advisory >> access >> pid >> file;
        if (kind != "FLOCK" || file != wanted) {
            continue;
        }
        std::ifstream comm("/proc/" + pid + "/comm");
        std::string name;
        std::getline(comm, name);
        return " (by process " + pid + (name.empty() ? "" : ", " + shown(name)) + ")";
    }
    return "";
}

}  // namespace

namespace {

// Opens the device raw with the settings and returns its descriptor,
// blocking again, claimed for us alone.
int open_line(const std::string& device, const LineSettings& settings) {
    speed_t speed = 0;
    bool known = false;
    for (const BaudRate& rate : BAUD_RATES) {
        if (rate.baud == settings.baud) {
            speed = rate.code;
            known = true;
        }
    }
    if (!known) {
        throw IoError("cannot open " + device + ": " + std::to_string(settings.baud) +
                      " baud is not supported here");
    }

    // Non-blocking only while opening, so a line without carrier cannot hang
    // the open; CLOCAL below makes the modem lines irrelevant afterwards.
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const bool denied = errno == EACCES;
        // TIOCEXCL of another holder turns everyone but root away.
        if (errno == EBUSY) {
            throw IoError("cannot open " + device + ": it is in use by another program" +
                          lock_holder(device));
        }
        const std::string why = reason();
        throw IoError("cannot open " + device + ": " + why +
                      (denied ? " " + access_hint(device) : std::string()));
    }
    auto fail = [&](const std::string& what) -> IoError {
        IoError error("cannot use " + device + " as a serial line: " + what);
        close(fd);
        return error;
    };
    // One reader or writer at a time, root too, whom TIOCEXCL lets by: two
    // readers would each get part of the bytes, two writers garble frames.
    // The lock goes with the descriptor, also when domectl is killed.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            const std::string holder = lock_holder(device);
            close(fd);
            throw IoError("cannot open " + device + ": it is in use by another program" + holder);
        }
        // A device that takes no locks is used as it is.
    }

    termios options{};
    if (tcgetattr(fd, &options) != 0) {
        throw fail(reason());
    }
    // Raw: no byte is translated or swallowed; a 0x0A stays a 0x0A.
    cfmakeraw(&options);
    options.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    options.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    options.c_cflag |= size_flag(settings.data_bits) | CLOCAL | CREAD;
    if (settings.parity != 'N') {
        options.c_cflag |= PARENB;
        if (settings.parity == 'O') {
            options.c_cflag |= PARODD;
        }
    }
    if (settings.stop_bits == 2) {
        options.c_cflag |= CSTOPB;
    }
    options.c_cc[VMIN] = 1;
    options.c_cc[VTIME] = 0;
    if (cfsetispeed(&options, speed) != 0 || cfsetospeed(&options, speed) != 0 ||
        tcsetattr(fd, TCSANOW, &options) != 0) {
        throw fail(reason());
    }
    // tcsetattr succeeds when any one change took; check that all did.
    termios applied{};
    if (tcgetattr(fd, &applied) != 0) {
        throw fail(reason());
    }
    const tcflag_t framing = CSIZE | PARENB | PARODD | CSTOPB;
    if (cfgetospeed(&applied) != speed ||
        (applied.c_cflag & framing) != (options.c_cflag & framing) ||
        (applied.c_oflag & OPOST) != 0) {
        throw fail("the device does not take the line settings");
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        throw fail(reason());
    }
    // Another program writing to the same line would garble our frames.
    (void)ioctl(fd, TIOCEXCL);
    return fd;
}

// The UART switches the transceiver: RTS on while it sends, off after, and
// its own bytes not read back. A device whose driver has no such mode (a
// pseudo-terminal, a USB adapter that switches by itself) refuses the call
// or leaves the mode off.
void use_kernel_rs485(const std::string& device, int fd) {
    auto refused = [&](const std::string& why) {
        return IoError(device + ": no kernel RS-485 mode (" + why + ")");
    };
#ifdef TIOCSRS485
    serial_rs485 wanted{};
    wanted.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    if (ioctl(fd, TIOCSRS485, &wanted) != 0) {
        throw refused(reason());
    }
    serial_rs485 applied{};
    if (ioctl(fd, TIOCGRS485, &applied) != 0) {
        throw refused(reason());
    }
    if ((applied.flags & SER_RS485_ENABLED) == 0) {
        throw refused("the driver leaves it off");
    }
#else
    (void)fd;
    throw refused("not on this system");
#endif
}

}  // namespace

std::unique_ptr<SerialPort> open_local_serial_port(const std::string& device,
                                                   const LineSettings& settings,
                                                   const SerialPortOptions& options) {
    const int fd = open_line(device, settings);
    // Made first, so that a refusal below closes the device as it should.
    auto port = std::make_unique<PosixSerialPort>(device, fd);
    if (options.rs485) {
        use_kernel_rs485(device, fd);
    }
    return port;
}

}  // namespace domectl
