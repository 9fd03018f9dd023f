// SPDX-License-Identifier: Apache-2.0
#include "web/hold_repeater.hpp"

#include <optional>
#include <string>

#include "host/script.hpp"

namespace domectl::web {

// Runs the thread that sends held demands again and stops those not renewed. It sleeps until the
// holds' next due time, then sends the stops and the repeats through the drivers, with the lock
// held. start() begins it, and stop() must have returned before the drivers go.
motion::Axes axes_of(motion::Drive drive) {
    motion::Axes axes;
    // Whatever is not pan becomes tilt, so callers pass only these two.
    axes.set(drive == motion::Drive::pan ? motion::Axis::pan : motion::Axis::tilt, true);
    return axes;
}

void HoldRepeater::start(BenchDrivers& drivers) {
    thread_ = std::thread([this, &drivers] { run(drivers); });
}

void HoldRepeater::stop() {
    {
        const std::lock_guard lock(lock_);
        // Set under the lock, so that run() cannot test it, miss the notification and then sleep
        // on.
        ending_ = true;
    }
    changed_.notify_all();
    // The caller must not hold lock_ here, for the thread needs it to wake and see ending_. A
    // second call finds nothing to join.
    if (thread_.joinable()) {
        thread_.join();
    }
}

// Held demands again on their rhythm, and what was not renewed in time
// stopped. Waits with the bench's lock released.
void HoldRepeater::run(BenchDrivers& drivers) {
    std::unique_lock lock(lock_);
    while (!ending_) {
        const std::optional<motion::Clock::time_point> due = holds_.next_due();
        if (!due) {
            // After either wait the loop starts over, since the holds may have changed or ending_
            // been set while the lock was released.
            changed_.wait(lock);
            continue;
        }
        if (motion::Clock::now() < *due) {
            changed_.wait_until(lock, *due);
            continue;
        }
        const motion::DueWork work = holds_.due(motion::Clock::now());
        // Stops go before repeats, so an ended hold is not kept waiting behind the others.
        for (const motion::Expired& expired : work.expired) {
            std::string stopped;
            if (expired.drive == motion::Drive::pan || expired.drive == motion::Drive::tilt) {
                // The panel's key let go of: its axis stopped as the release would.
                drivers.stop_moving(expired.address, axes_of(*expired.drive));
                stopped = *expired.drive == motion::Drive::pan ? "the panel's pan key"
                                                               : "the panel's tilt key";
            } else {
                // No drive means a held move, ended with 0 0 0; of the drives left here, focus
                // gets its own zero and the rest is iris.
                const Request stop = !expired.drive ? make_request(RequestKind::move, 0, 0, 0)
                                     : *expired.drive == motion::Drive::focus
                                         ? make_request(RequestKind::focus, 0)
                                         : make_request(RequestKind::iris, 0);
                drivers.apply(expired.address, stop);
                stopped = stop.text;
            }
            events_.note(expired.address, "no renewal for 500 ms: " + stopped);
        }
        // Sent with the repeat priority, unlike the stops above, which take apply()'s default,
        // change.
        for (const motion::DueRepeat& repeat : work.repeats) {
            drivers.apply(repeat.address,
                          make_request(RequestKind::move, repeat.demand.pan, repeat.demand.tilt,
                                       repeat.demand.zoom),
                          motion::Priority::repeat);
        }
    }
}

}  // namespace domectl::web
