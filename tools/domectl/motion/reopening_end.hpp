// SPDX-License-Identifier: Apache-2.0
#pragma once
// A line that is opened again when it is lost (a device server restarted, an
// adapter plugged back): a command that keeps serving stays up. While the
// line is down every write throws LineLost at once, and a write that fails
// at all loses the line (it is opened again); a thread of its own
// tries the opener again after 0.5, 1, 2, 4 and then every 5 seconds. The
// line's writer asks it whether it is up and why the last opening failed;
// it tells nobody on its own.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "motion/line_writer.hpp"
#include "platform/opening_cancel.hpp"
#include "platform/serial_port.hpp"

namespace domectl::motion {

class ReopeningEnd final : public LineEnd {
  public:
    // Called on the end's own thread; it may still run after the end is
    // gone (an opening under way when the command ends is not waited for),
    // so it holds what it needs by value. It hands the cancel on to the
    // opening, which close() calls off.
    using Opener = std::function<std::unique_ptr<SerialPort>(const OpeningCancel& cancel)>;

    ReopeningEnd(std::unique_ptr<SerialPort> first, Opener opener,
                 std::vector<Duration> back_off = {
                     std::chrono::milliseconds(500), std::chrono::seconds(1),
                     std::chrono::seconds(2), std::chrono::seconds(4), std::chrono::seconds(5)});
    ReopeningEnd(const ReopeningEnd&) = delete;
    ReopeningEnd& operator=(const ReopeningEnd&) = delete;
    ~ReopeningEnd() override;

    void write(std::span<const std::uint8_t> frame) override;
    void check() override;
    bool up() const override;
    // True until close().
    bool reopening() const override;
    std::string opening_failure() const override;
    // No more attempts; never waits for an opening under way, whose line
    // is closed once it is made.
    void close();

  private:
    struct Shared {
        Opener opener;
        OpeningCancel cancel;
        std::vector<Duration> back_off;
        std::mutex mutex;
        std::condition_variable wake;
        std::shared_ptr<SerialPort> port;
        std::string failure;
        bool ending = false;
        bool opening = false;
    };
    static void reopen(const std::shared_ptr<Shared>& shared);
    std::shared_ptr<SerialPort> port() const;
    void lost(const std::shared_ptr<SerialPort>& port);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace domectl::motion
