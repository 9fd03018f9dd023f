// SPDX-License-Identifier: Apache-2.0
#pragma once
// A SendFunction for tests: keeps every frame it is handed, in order.

#include <cstdint>
#include <vector>

namespace speed_dome::testing {

using Frame = std::vector<std::uint8_t>;
using Frames = std::vector<Frame>;

struct FrameRecorder {
    Frames frames;

    static void send(void* context, const std::uint8_t* frame, std::int32_t length) {
        auto* self = static_cast<FrameRecorder*>(context);
        self->frames.emplace_back(frame, frame + length);
    }

    // The frames handed over since the last call.
    Frames take() {
        Frames taken;
        taken.swap(frames);
        return taken;
    }
};

}  // namespace speed_dome::testing
