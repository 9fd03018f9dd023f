// SPDX-License-Identifier: Apache-2.0
#pragma once
// A line that is opened again when it is lost (a device server restarted, an
// adapter plugged back): a command that keeps serving stays up. While the
// line is down every write throws LineLost at once; a thread of its own
// tries the opener again after 0.5, 1, 2, 4 and then every 5 seconds. Whoever
// owns the end is told of each change (on the thread that saw it, with no
// lock held), so it can show the line down and, once it is back, stop what
// moved before the loss.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "motion/line_writer.hpp"
#include "platform/serial_port.hpp"

namespace domectl::motion {

class ReopeningEnd final : public LineEnd {
  public:
    using Opener = std::function<std::unique_ptr<SerialPort>()>;
    // up, and the reason of the loss or of the last failed opening.
    using Changed = std::function<void(bool up, const std::string& reason)>;

    ReopeningEnd(std::unique_ptr<SerialPort> first, Opener opener, Changed changed,
                 std::vector<Duration> back_off = {
                     std::chrono::milliseconds(500), std::chrono::seconds(1),
                     std::chrono::seconds(2), std::chrono::seconds(4), std::chrono::seconds(5)});
    ReopeningEnd(const ReopeningEnd&) = delete;
    ReopeningEnd& operator=(const ReopeningEnd&) = delete;
    ~ReopeningEnd() override;

    void write(std::span<const std::uint8_t> frame) override;
    bool up() const;
    // No more attempts, and no more changes told; writes go on as before.
    void close();
    // The stops that met the line down, by dome: once it is back they are
    // due again. Taken, they are forgotten.
    std::map<std::uint8_t, Axes> take_lost_stops();

  private:
    void reopen();
    void keep_if_stop(std::span<const std::uint8_t> frame);

    Opener opener_;
    Changed changed_;
    const std::vector<Duration> back_off_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<SerialPort> port_;
    std::map<std::uint8_t, Axes> lost_stops_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace domectl::motion
