// SPDX-License-Identifier: Apache-2.0
#include "motion/motion_log.hpp"

#include "protocol/command_codes.hpp"
#include "protocol/frame.hpp"

namespace domectl::motion {

namespace sd = speed_dome;

namespace {

// Tells from a frame's code which axis it starts or stops, and remembers per dome which axes are
// moving. One table of CodeEffect entries serves both directions: effect_of() looks a frame up in
// it, and stop_code() finds the code that ends an axis. note() feeds the log with frames, and
// moving(), moving_domes() and stop_frames() answer from it. A new motion code belongs in the
// table, or the log will pass over it and the line scheduler will not see it as a stop.
struct CodeEffect {
    sd::Code code;
    Axis axis;
    bool moves;
};

// Every code that starts or ends a motion; the rest (presets) leave all as
// they are.
constexpr std::array<CodeEffect, 15> EFFECTS = {{
    {sd::PAN_WEST, Axis::pan, true},
    {sd::PAN_EAST, Axis::pan, true},
    {sd::PAN_STOP, Axis::pan, false},
    {sd::TILT_NORTH, Axis::tilt, true},
    {sd::TILT_SOUTH, Axis::tilt, true},
    {sd::TILT_STOP, Axis::tilt, false},
    {sd::ZOOM_PLUS, Axis::zoom, true},
    {sd::ZOOM_MINUS, Axis::zoom, true},
    {sd::ZOOM_STOP, Axis::zoom, false},
    {sd::FOCUS_PLUS, Axis::focus, true},
    {sd::FOCUS_MINUS, Axis::focus, true},
    {sd::FOCUS_STOP, Axis::focus, false},
    {sd::IRIS_MINUS, Axis::iris, true},
    {sd::IRIS_PLUS, Axis::iris, true},
    {sd::IRIS_STOP, Axis::iris, false},
}};

// The pointer leads into the constant table, so it stays valid; null means the code starts or ends
// no motion, as with a preset.
const CodeEffect* effect_of(sd::Code code) {
    for (const CodeEffect& effect : EFFECTS) {
        if (effect.code == code) {
            return &effect;
        }
    }
    return nullptr;
}

// The code that decides: a speed frame's direction, a short frame's code.
const CodeEffect* effect_of(std::span<const std::uint8_t> frame) {
    // The kind is settled before any byte is read by index, so a frame of no known kind yields
    // null.
    switch (sd::frame_kind(frame)) {
    case sd::FrameKind::speed_frame:
        return effect_of(frame[2]);
    case sd::FrameKind::short_frame:
        return effect_of(frame[1]);
    case sd::FrameKind::none:
        break;
    }
    return nullptr;
}

}  // namespace

// The union of both maps, built in the copy of a. If a has dome 1 with pan and b has dome 1 with
// tilt, the result has dome 1 with both. A dome that has no axis set in b gains no entry.
std::map<std::uint8_t, Axes> joined(std::map<std::uint8_t, Axes> a,
                                    const std::map<std::uint8_t, Axes>& b) {
    for (const auto& [address, axes] : b) {
        for (std::size_t i = 0; i < AXIS_COUNT; ++i) {
            const auto axis = static_cast<Axis>(i);
            if (axes.has(axis)) {
                a[address].set(axis, true);
            }
        }
    }
    return a;
}

// Relies on the table having one entry per axis that does not move; 0 comes back only for an axis
// the table lacks.
std::uint8_t stop_code(Axis axis) {
    for (const CodeEffect& effect : EFFECTS) {
        if (effect.axis == axis && !effect.moves) {
            return effect.code;
        }
    }
    return 0;
}

std::optional<Axis> axis_of(std::span<const std::uint8_t> frame) {
    const CodeEffect* effect = effect_of(frame);
    return effect != nullptr ? std::optional(effect->axis) : std::nullopt;
}

// A frame without an effect is not a stop, so presets and unknown frames give false here and no
// axis in axis_of().
bool is_stop_frame(std::span<const std::uint8_t> frame) {
    const CodeEffect* effect = effect_of(frame);
    return effect != nullptr && !effect->moves;
}

Frame stop_frame(std::uint8_t address, Axis axis) {
    const sd::ShortFrame frame = sd::make_short_frame(address, stop_code(axis));
    return {frame.begin(), frame.end()};
}

// Later frames overwrite earlier ones axis by axis: pan west, zoom plus, then pan stop leaves only
// zoom moving. Frames without an effect change nothing and create no entry.
void MotionLog::note(std::span<const std::uint8_t> frame) {
    if (const CodeEffect* effect = effect_of(frame)) {
        domes_[frame[0]].set(effect->axis, effect->moves);
    }
}

Axes MotionLog::moving(std::uint8_t address) const {
    const auto dome = domes_.find(address);
    return dome == domes_.end() ? Axes{} : dome->second;
}

std::vector<std::uint8_t> MotionLog::moving_domes() const {
    std::vector<std::uint8_t> addresses;
    for (const auto& [address, axes] : domes_) {
        // A dome stays in the map after its last stop, with no axis set, so entries have to be
        // filtered here.
        if (axes.any()) {
            addresses.push_back(address);
        }
    }
    return addresses;
}

// Gives stops only for axes that are both moving and asked for: with pan and zoom moving and pan
// and tilt asked, one pan stop results. The log is not changed by this; the axes count as moving
// until the stops are passed to note().
std::vector<Frame> MotionLog::stop_frames(std::uint8_t address, Axes which) const {
    std::vector<Frame> frames;
    const Axes axes = moving(address) & which;
    for (std::size_t i = 0; i < AXIS_COUNT; ++i) {
        if (axes.has(static_cast<Axis>(i))) {
            frames.push_back(stop_frame(address, static_cast<Axis>(i)));
        }
    }
    return frames;
}

}  // namespace domectl::motion
