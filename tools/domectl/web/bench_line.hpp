// SPDX-License-Identifier: Apache-2.0
#pragma once
// The bench's end of the line: each frame, as the writer puts it on the
// line, goes to the port (when there is one) and into the dome model, and
// is published. It knows the port and the events, never the bench above
// it: the writer's thread calls only into this.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "frames/dome_state.hpp"
#include "motion/line_writer.hpp"
#include "motion/reopening_end.hpp"
#include "web/bench_events.hpp"

namespace domectl::web {

class BenchLineEnd final : public motion::LineEnd {
  public:
    // port null: no line, the frames go only into the dome model.
    BenchLineEnd(std::unique_ptr<motion::ReopeningEnd> port, BenchEvents& events)
        : port_(std::move(port)), events_(events) {}

    bool has_port() const { return port_ != nullptr; }
    // The end: a lost port is no longer opened again.
    void close();

    void check() override;
    bool up() const override;
    bool reopening() const override;
    std::string opening_failure() const override;
    void write(std::span<const std::uint8_t> bytes) override;

  private:
    std::unique_ptr<motion::ReopeningEnd> port_;
    BenchEvents& events_;
    // On a real line too: the page shows what each dome was last told.
    DomeModel model_;
};

}  // namespace domectl::web
