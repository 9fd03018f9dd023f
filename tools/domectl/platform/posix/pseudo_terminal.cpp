// SPDX-License-Identifier: Apache-2.0
#include "platform/pseudo_terminal.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "errors.hpp"

namespace domectl {

namespace {

// Makes a pseudo-terminal that another program can open like a serial device, and reads what that
// program writes. open_pseudo_terminal opens both sides, sets the far one raw and makes the link
// if one is asked for. PseudoTerminalSource then owns all of it: it reads the near side, and its
// destructor removes the link and closes both descriptors. Failures are thrown as IoError, their
// text taken from errno before a cleanup call can change it.
std::string reason() { return std::strerror(errno); }

class PseudoTerminalSource final : public ByteSource {
  public:
    PseudoTerminalSource(int near, int far, std::optional<std::string> link)
        : near_(near), far_(far), link_(std::move(link)) {}
    PseudoTerminalSource(const PseudoTerminalSource&) = delete;
    PseudoTerminalSource& operator=(const PseudoTerminalSource&) = delete;
    ~PseudoTerminalSource() override {
        if (link_) {
            unlink(link_->c_str());
        }
        close(far_);
        close(near_);
    }

    std::optional<std::size_t> read_some(std::span<std::uint8_t> into,
                                         std::chrono::milliseconds timeout) override {
        pollfd entry{near_, POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(timeout.count()));
        if (ready < 0 && errno != EINTR) {
            throw IoError("cannot wait for the pseudo-terminal: " + reason());
        }
        // A timeout and an interrupted wait both read as no bytes yet.
        if (ready <= 0) {
            return 0;
        }
        const ssize_t count = read(near_, into.data(), into.size());
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            return 0;
        }
        if (count <= 0) {
            throw IoError("cannot read the pseudo-terminal: " +
                          (count == 0 ? std::string("end of input") : reason()));
        }
        return static_cast<std::size_t>(count);
    }

  private:
    int near_;
    // Never read here, but held open: with no descriptor left on the far side, reads of the near
    // one would fail on Linux once a host closes its own.
    int far_;
    std::optional<std::string> link_;
};

}  // namespace

PseudoTerminalLine open_pseudo_terminal(const std::optional<std::string>& link) {
    const int near = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (near < 0 || grantpt(near) != 0 || unlockpt(near) != 0) {
        const std::string why = reason();
        if (near >= 0) {
            close(near);
        }
        throw IoError("cannot make a pseudo-terminal: " + why);
    }
    // ptsname may reuse its buffer, hence the copy below.
    const char* name = ptsname(near);
    const std::string device = name != nullptr ? name : "";
    const int far = device.empty() ? -1 : open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (far < 0 || tcgetattr(far, &raw) != 0) {
        const std::string why = reason();
        close(near);
        if (far >= 0) {
            close(far);
        }
        throw IoError("cannot open the pseudo-terminal " + device + ": " + why);
    }
    // Until a host sets the line up, nothing it writes is cooked on the way.
    cfmakeraw(&raw);
    (void)tcsetattr(far, TCSANOW, &raw);
    // symlink refuses a path that exists, so nothing is overwritten, and the source gets a link to
    // remove only when this call made it.
    if (link && symlink(device.c_str(), link->c_str()) != 0) {
        const std::string why = reason();
        close(far);
        close(near);
        throw IoError("cannot make the link " + *link + " to " + device + ": " + why);
    }
    return {std::make_unique<PseudoTerminalSource>(near, far, link), link.value_or(device), device};
}

}  // namespace domectl
