// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one place a command's ending stops the domes: whatever way the scope
// is left (the end of a script, a key, a signal, a hang-up, an exception),
// the guard sends the stops, unless told to leave the domes moving.

#include <functional>
#include <utility>

namespace domectl::motion {

class EndingGuard {
  public:
    // stop_everything sends every dome's stops and waits until the line has
    // them (or has failed).
    explicit EndingGuard(std::function<void()> stop_everything)
        : stop_everything_(std::move(stop_everything)) {}
    EndingGuard(const EndingGuard&) = delete;
    EndingGuard& operator=(const EndingGuard&) = delete;

    // Unwinding: the stops as well as the line allows, nothing thrown.
    ~EndingGuard() {
        if (armed_) {
            try {
                stop_everything_();
            } catch (...) {
            }
        }
    }

    // The ordinary end: the stops, and a failure to send them is thrown.
    void finish() {
        armed_ = false;
        stop_everything_();
    }

    // --leave-moving: nothing is stopped.
    void release() { armed_ = false; }

  private:
    std::function<void()> stop_everything_;
    bool armed_ = true;
};

}  // namespace domectl::motion
