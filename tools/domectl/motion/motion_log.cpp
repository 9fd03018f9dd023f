// SPDX-License-Identifier: Apache-2.0
#include "motion/motion_log.hpp"

#include "protocol/command_codes.hpp"
#include "protocol/frame.hpp"

namespace domectl::motion {

namespace sd = speed_dome;

namespace {

// Indexed by the Axis value cast to an integer, so the names must stay in the order of the enum.
constexpr std::array<const char*, AXIS_COUNT> AXIS_NAMES = {"pan", "tilt", "zoom", "focus",
                                                            "iris"};

// The axis a code drives, by the code table's kind; none for presets and
// the speed prefix.
std::optional<Axis> axis_of_kind(sd::CodeKind kind) {
    switch (kind) {
    case sd::CodeKind::pan:
        return Axis::pan;
    case sd::CodeKind::tilt:
        return Axis::tilt;
    case sd::CodeKind::zoom:
        return Axis::zoom;
    case sd::CodeKind::focus:
        return Axis::focus;
    case sd::CodeKind::iris:
        return Axis::iris;
    // With no default label here, a compiler that warns about unhandled enumerators can point out
    // a kind that has no case.
    case sd::CodeKind::preset:
    case sd::CodeKind::prefix:
        break;
    }
    return std::nullopt;
}

// What one frame does to one axis: moves is false for a stop.
struct Effect {
    Axis axis;
    bool moves;
};

// The code that decides (a speed frame's direction, a short frame's code),
// as the code table has it.
std::optional<Effect> effect_of(std::span<const std::uint8_t> frame) {
    const sd::CodeRow* row = nullptr;
    // The frame's bytes are indexed only once its kind is known. In the short frame 01 83 7C, 01
    // is the address and 83 the code looked up; a speed frame has its direction one byte later. An
    // unrecognised frame or an unknown code leaves row null and has no effect.
    switch (sd::frame_kind(frame)) {
    case sd::FrameKind::speed_frame:
        row = sd::find_code(frame[2]);
        break;
    case sd::FrameKind::short_frame:
        row = sd::find_code(frame[1]);
        break;
    case sd::FrameKind::none:
        break;
    }
    if (row == nullptr) {
        return std::nullopt;
    }
    const std::optional<Axis> axis = axis_of_kind(row->kind);
    if (!axis) {
        return std::nullopt;
    }
    // Every direction but stop counts as moving the axis.
    return Effect{*axis, row->direction != sd::Direction::stop};
}

}  // namespace

std::string axes_text(Axes axes) {
    std::string text;
    for (std::size_t i = 0; i < AXIS_COUNT; ++i) {
        if (axes.has(static_cast<Axis>(i))) {
            text += (text.empty() ? "" : ", ") + std::string(AXIS_NAMES[i]);
        }
    }
    return text;
}

// Searches the same table effect_of reads, and the first matching row wins; 0 means the table has
// no stop for the axis.
std::uint8_t stop_code(Axis axis) {
    for (const sd::CodeRow& row : sd::CODE_TABLE) {
        if (row.direction == sd::Direction::stop && axis_of_kind(row.kind) == axis) {
            return row.code;
        }
    }
    return 0;
}

std::optional<Axis> axis_of(std::span<const std::uint8_t> frame) {
    const std::optional<Effect> effect = effect_of(frame);
    return effect ? std::optional(effect->axis) : std::nullopt;
}

bool is_stop_frame(std::span<const std::uint8_t> frame) {
    const std::optional<Effect> effect = effect_of(frame);
    return effect && !effect->moves;
}

bool is_demand_frame(std::span<const std::uint8_t> frame) {
    // A speed frame whose code has no effect still counts as a demand, since only a known stop is
    // excluded.
    return sd::frame_kind(frame) == sd::FrameKind::speed_frame && !is_stop_frame(frame);
}

Frame stop_frame(std::uint8_t address, Axis axis) {
    const sd::ShortFrame frame = sd::make_short_frame(address, stop_code(axis));
    return {frame.begin(), frame.end()};
}

Priority MotionLog::pass(std::span<const std::uint8_t> frame, Priority priority, bool written) {
    const std::optional<Effect> effect = effect_of(frame);
    if (!effect) {
        return priority;
    }
    const std::lock_guard lock(mutex_);
    Dome& dome = domes_[frame[0]];
    // Decided before the update below: a written stop clears both sets, and judged afterwards it
    // would always look like a stop of an axis at rest.
    if (priority == Priority::change && !effect->moves && !to_stop(dome).has(effect->axis)) {
        priority = Priority::settle;
    }
    if (written) {
        dome.asked.set(effect->axis, effect->moves);
        dome.on_line.set(effect->axis, effect->moves);
    }
    return priority;
}

void MotionLog::handed(std::span<const std::uint8_t> frame) {
    if (const std::optional<Effect> effect = effect_of(frame)) {
        const std::lock_guard lock(mutex_);
        Dome& dome = domes_[frame[0]];
        dome.asked.set(effect->axis, effect->moves);
        // on_line is left alone until the write is reported. With pan moving, a stop handed over
        // takes pan out of moving(), while unstopped() still lists it.
        if (!effect->moves) {
            dome.stop_waiting.set(effect->axis, true);
        }
    }
}

void MotionLog::written(std::span<const std::uint8_t> frame, bool delivered) {
    if (const std::optional<Effect> effect = effect_of(frame)) {
        const std::lock_guard lock(mutex_);
        Dome& dome = domes_[frame[0]];
        if (effect->moves) {
            dome.on_line.set(effect->axis, true);
            return;
        }
        // Cleared whether or not the stop was delivered. After a failed one on_line is still set,
        // so moving() lists the axis again and a new stop can be made for it.
        dome.stop_waiting.set(effect->axis, false);
        if (delivered) {
            dome.on_line.set(effect->axis, false);
        }
    }
}

Axes MotionLog::moving(std::uint8_t address) const {
    const std::lock_guard lock(mutex_);
    const auto dome = domes_.find(address);
    // Looked up with find, so asking about an unknown dome adds no entry.
    return dome == domes_.end() ? Axes{} : to_stop(dome->second);
}

std::vector<std::uint8_t> MotionLog::moving_domes() const {
    const std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> addresses;
    for (const auto& [address, dome] : domes_) {
        if (to_stop(dome).any()) {
            addresses.push_back(address);
        }
    }
    return addresses;
}

// Returns a copy, so the writer can call handed() while it walks the result; the lock is no longer
// held by then.
std::map<std::uint8_t, Axes> MotionLog::unsettled() const {
    const std::lock_guard lock(mutex_);
    std::map<std::uint8_t, Axes> unsettled;
    for (const auto& [address, dome] : domes_) {
        // stop_waiting is ignored here: with pan asked to move and tilt on the line with its stop
        // waiting, moving() gives pan, this gives both.
        if ((dome.asked | dome.on_line).any()) {
            unsettled[address] = dome.asked | dome.on_line;
        }
    }
    return unsettled;
}

std::vector<Frame> MotionLog::stop_frames(std::uint8_t address, Axes which) const {
    std::vector<Frame> frames;
    // moving() takes the mutex itself, and it is not recursive, so it must not be held here. The
    // frames are only built; the log changes once they are handed over.
    const Axes axes = moving(address) & which;
    for (std::size_t i = 0; i < AXIS_COUNT; ++i) {
        if (axes.has(static_cast<Axis>(i))) {
            frames.push_back(stop_frame(address, static_cast<Axis>(i)));
        }
    }
    return frames;
}

std::map<std::uint8_t, Axes> MotionLog::unstopped() const {
    const std::lock_guard lock(mutex_);
    std::map<std::uint8_t, Axes> unstopped;
    for (const auto& [address, dome] : domes_) {
        // An axis asked to move whose frame was never tried on the line is not listed.
        if (dome.on_line.any()) {
            unstopped[address] = dome.on_line;
        }
    }
    return unstopped;
}

std::string unstopped_text(const std::map<std::uint8_t, Axes>& unstopped) {
    std::string text;
    for (const auto& [address, axes] : unstopped) {
        // to_string makes the address a number; appended directly, the byte would become a
        // character.
        text += "domectl: dome " + std::to_string(address) + " may still be moving (" +
                axes_text(axes) + "): its stop could not be sent\n";
    }
    return text;
}

}  // namespace domectl::motion
