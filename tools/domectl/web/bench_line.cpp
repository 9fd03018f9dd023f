// SPDX-License-Identifier: Apache-2.0
#include "web/bench_line.hpp"

namespace domectl::web {

// Passes each frame to the port, if there is one, then to the page and the dome model. Without a
// port the line counts as up and never as reopening.
void BenchLineEnd::close() {
    if (port_ != nullptr) {
        port_->close();
    }
}

void BenchLineEnd::check() {
    if (port_ != nullptr) {
        port_->check();
    }
}

bool BenchLineEnd::up() const { return port_ == nullptr || port_->up(); }

bool BenchLineEnd::reopening() const { return port_ != nullptr && port_->reopening(); }

std::string BenchLineEnd::opening_failure() const {
    return port_ != nullptr ? port_->opening_failure() : std::string();
}

void BenchLineEnd::write(std::span<const std::uint8_t> bytes) {
    // The port comes first: if its write throws, the frame is neither published nor applied to the
    // model.
    if (port_ != nullptr) {
        port_->write(bytes);
    }
    events_.frame(bytes);
    model_.apply(bytes);
    if (const DomeState* state = model_.state(bytes[0])) {
        events_.state(bytes[0], *state);
    }
}

}  // namespace domectl::web
