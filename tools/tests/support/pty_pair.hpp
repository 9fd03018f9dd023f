// SPDX-License-Identifier: Apache-2.0
#pragma once
// A pseudo-terminal pair held open by the test: the master is the test's
// end, the slave the device a command opens by path.

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace domectl::testing {

class PtyPair {
  public:
    PtyPair() {
        // Close-on-exec: a child holding the master would keep the line alive.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
            fcntl(master_, F_SETFL, O_NONBLOCK) != 0) {
            throw std::runtime_error("cannot make a pseudo-terminal");
        }
        path_ = ptsname(master_);
        // Held for the whole test, so the master never sees a hang-up and
        // nothing written is lost when a command closes its side.
        slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) {
            throw std::runtime_error("cannot open " + path_);
        }
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    ~PtyPair() { close_both(); }

    int master() const { return master_; }
    int slave() const { return slave_; }
    const std::string& path() const { return path_; }

    termios settings() const {
        termios options{};
        if (tcgetattr(slave_, &options) != 0) {
            throw std::runtime_error("tcgetattr failed");
        }
        return options;
    }

    // The other side of the line goes away, as when the far adapter is
    // pulled out: whoever holds the slave sees the line hang up.
    void hang_up() {
        if (master_ >= 0) {
            close(master_);
            master_ = -1;
        }
    }

    // The line goes away, as when an adapter is pulled out.
    void close_both() {
        if (slave_ >= 0) {
            close(slave_);
            slave_ = -1;
        }
        if (master_ >= 0) {
            close(master_);
            master_ = -1;
        }
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

}  // namespace domectl::testing
