// SPDX-License-Identifier: Apache-2.0
#pragma once
// A way to call off an opening that is under way: a connection that the
// server neither accepts nor refuses, a device server that never answers the
// COM port negotiation. The opener looks at it between short waits (20 ms
// at most), so cancelling ends the opening within about that; an opening
// also gives up once domectl has been interrupted (platform/console.hpp).
// Resolving a server's name is the one wait it cannot cut short.

#include <atomic>

#include "errors.hpp"

namespace domectl {

class OpeningCancel {
  public:
    // From any thread: every opening given this object, now and later,
    // gives up.
    void cancel() noexcept { cancelled_.store(true); }
    bool cancelled() const noexcept { return cancelled_.load(); }

  private:
    std::atomic<bool> cancelled_{false};
};

// What a cancelled (or interrupted) opening throws.
class OpeningCancelled : public IoError {
  public:
    using IoError::IoError;
};

// Whether an opening should give up now: cancelled, or domectl interrupted.
bool opening_called_off(const OpeningCancel* cancel);

}  // namespace domectl
