// SPDX-License-Identifier: Apache-2.0
#include "platform/joystick.hpp"

#include <errno.h>
#include <fcntl.h>
#include <linux/joystick.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "errors.hpp"

namespace domectl {

namespace {

// Reads a Linux joystick device and hands its axis and button reports to the caller in batches.
// open_joystick opens the device non-blocking and passes the descriptor to the object, which asks
// for the axis count and name once and closes the descriptor when destroyed. take_events then
// drains what the kernel has queued and returns without waiting. Bytes of a record that arrived
// only in part stay in pending_ until a later read completes it.
class LinuxJoystick final : public Joystick {
  public:
    LinuxJoystick(std::string path, int fd) : path_(std::move(path)), fd_(fd) {
        char axes = 0;
        if (ioctl(fd_, JSIOCGAXES, &axes) == 0) {
            // Goes through unsigned char so that a count above 127 does not turn negative where
            // char is signed.
            axes_ = static_cast<unsigned char>(axes);
        }
        // The ioctl is offered 127 of the 128 bytes, so the last zero stays and ends the name even
        // if the driver fills all it was given.
        char name[128] = {};
        if (ioctl(fd_, JSIOCGNAME(sizeof name - 1), name) >= 0) {
            name_ = name;
        }
    }
    LinuxJoystick(const LinuxJoystick&) = delete;
    LinuxJoystick& operator=(const LinuxJoystick&) = delete;
    ~LinuxJoystick() override { close(fd_); }

    std::vector<JoystickEvent> take_events() override {
        std::vector<JoystickEvent> events;
        for (;;) {
            // Appends behind the held_ bytes left over. They are always fewer than one record
            // here, so there is room to read into and a count of 0 really means the end.
            const ssize_t count = read(fd_, pending_ + held_, sizeof pending_ - held_);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return events;
            }
            if (count <= 0) {
                // ENODEV when unplugged; 0 when what stood in for it closed.
                throw IoError("joystick " + path_ + " is gone: " +
                              (count == 0 ? std::string("end of input") : std::strerror(errno)));
            }
            held_ += static_cast<std::size_t>(count);
            // Whole records only; a pipe may hand over part of one.
            std::size_t used = 0;
            // With 8-byte records and 20 bytes held, two records are taken, used ends at 16, and
            // the last 4 bytes move to the front for the next read.
            for (; held_ - used >= sizeof(js_event); used += sizeof(js_event)) {
                js_event record{};
                // Copied out because a record inside the byte array need not be aligned for
                // js_event.
                std::memcpy(&record, pending_ + used, sizeof record);
                // JS_EVENT_INIT marks the first report of each; it counts alike.
                const auto type = static_cast<unsigned char>(record.type & ~JS_EVENT_INIT);
                if (type == JS_EVENT_AXIS || type == JS_EVENT_BUTTON) {
                    events.push_back({type == JS_EVENT_AXIS, record.number, record.value});
                }
            }
            std::memmove(pending_, pending_ + used, held_ - used);
            held_ -= used;
        }
    }

    int axis_count() const override { return axes_; }
    std::string name() const override { return name_; }

  private:
    std::string path_;
    int fd_;
    int axes_ = 0;
    std::string name_;
    unsigned char pending_[64 * sizeof(js_event)] = {};
    std::size_t held_ = 0;
};

}  // namespace

std::unique_ptr<Joystick> open_joystick(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Like a file that is no joystick: the argument names no device to
        // steer with, and it is refused before anything starts.
        throw UsageError("cannot open " + shown(path) + ": " + std::strerror(errno));
    }
    // The joystick interface answers its version query; /dev/null, a file
    // or an event device do not, and are refused before anything starts
    // rather than found gone at the first read. A FIFO carrying js_event
    // records stands in for a device (the tests' joystick).
    struct stat status {};
    std::uint32_t version = 0;
    if (fstat(fd, &status) != 0 ||
        (!S_ISFIFO(status.st_mode) && ioctl(fd, JSIOCGVERSION, &version) != 0)) {
        close(fd);
        throw UsageError(shown(path) + ": not a joystick");
    }
    return std::make_unique<LinuxJoystick>(path, fd);
}

}  // namespace domectl
