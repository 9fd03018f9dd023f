// SPDX-License-Identifier: Apache-2.0
#pragma once
// What moves on each dome, read from the frames on their way to the line and
// from the line's word that they were written: a direction or drive code
// sets its axis moving, the axis's stop code ends it. Whoever sent the frame
// (a demand, a numbered command, a panel key) the stop is known the same
// way. A stop is owed until it is written: one that was dropped, failed or
// met the line lost leaves its axis moving as far as the line knows.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "motion/frame_sink.hpp"

namespace domectl::motion {

enum class Axis { pan, tilt, zoom, focus, iris };
inline constexpr std::size_t AXIS_COUNT = 5;

// The axes of one dome, a bit each.
class Axes {
  public:
    bool has(Axis axis) const { return (bits_ & bit(axis)) != 0; }
    void set(Axis axis, bool on) {
        bits_ = static_cast<std::uint8_t>(on ? bits_ | bit(axis) : bits_ & ~bit(axis));
    }
    bool any() const { return bits_ != 0; }
    static Axes all() {
        Axes axes;
        axes.bits_ = (1U << AXIS_COUNT) - 1;
        return axes;
    }
    Axes operator&(Axes other) const {
        Axes axes;
        axes.bits_ = static_cast<std::uint8_t>(bits_ & other.bits_);
        return axes;
    }
    Axes operator|(Axes other) const {
        Axes axes;
        axes.bits_ = static_cast<std::uint8_t>(bits_ | other.bits_);
        return axes;
    }
    Axes operator~() const {
        Axes axes;
        axes.bits_ = static_cast<std::uint8_t>(~bits_ & all().bits_);
        return axes;
    }
    bool operator==(const Axes&) const = default;

  private:
    static std::uint8_t bit(Axis axis) {
        return static_cast<std::uint8_t>(1U << static_cast<unsigned>(axis));
    }
    std::uint8_t bits_ = 0;
};

using Frame = std::vector<std::uint8_t>;

// "pan", "tilt", ...; "pan, tilt" for two.
std::string axes_text(Axes axes);

// The code that stops the axis (PAN_STOP for pan, and so on).
std::uint8_t stop_code(Axis axis);

// The axis the frame starts or stops; none for a preset.
std::optional<Axis> axis_of(std::span<const std::uint8_t> frame);

// True for a frame that only stops (PAN_STOP, TILT_STOP, ...).
bool is_stop_frame(std::span<const std::uint8_t> frame);

// True for a speed frame (pan or tilt at a speed): a newer one of the same
// dome and axis stands for it. Zoom's frames are lens codes, also the
// menu's key sequences, and are never merged.
bool is_demand_frame(std::span<const std::uint8_t> frame);

// The protocol's own stop frame for the dome and axis: "01 83 7C".
Frame stop_frame(std::uint8_t address, Axis axis);

// Thread-safe: the requests hand frames over on their threads, the line's
// writer says what it wrote on its own. Its lock is a leaf.
class MotionLog {
  public:
    // A frame on its way from the driver: the priority it goes on with (a
    // stop given as a change, of an axis with nothing to stop, settles).
    // written: a sink with no line behind it, where a frame handed over is
    // written.
    Priority pass(std::span<const std::uint8_t> frame, Priority priority, bool written);
    // A frame handed over for the line: its axis is asked to move or to stop.
    void handed(std::span<const std::uint8_t> frame);
    // The frame has left for the line (delivered), or it is gone without
    // being written for good (a failed write, a lost line). A move tried is
    // taken as moving either way: part of it may have reached the dome.
    void written(std::span<const std::uint8_t> frame, bool delivered);

    // What to stop on the dome: asked to move, or moving on the line with
    // no stop on its way.
    Axes moving(std::uint8_t address) const;
    // The domes with anything to stop, in address order.
    std::vector<std::uint8_t> moving_domes() const;
    // The stop frames for what of which is to stop on the dome, pan first.
    std::vector<Frame> stop_frames(std::uint8_t address, Axes which = Axes::all()) const;
    // Every dome's axes asked to move or moving on the line, a stop on its
    // way or not: what a line back from a loss stops first.
    std::map<std::uint8_t, Axes> unsettled() const;

    // What moved on the line with no stop written since: what may still be
    // moving, by dome. Empty once every stop owed was delivered.
    std::map<std::uint8_t, Axes> unstopped() const;

  private:
    struct Dome {
        Axes asked;         // the last frame handed for the axis moves it
        Axes on_line;       // the last frame written for it moved it
        Axes stop_waiting;  // a stop handed, neither written nor gone yet
    };
    Axes to_stop(const Dome& dome) const {
        return dome.asked | (dome.on_line & ~dome.stop_waiting);
    }

    mutable std::mutex mutex_;
    std::map<std::uint8_t, Dome> domes_;
};

// "domectl: dome 3 may still be moving (pan): its stop could not be sent",
// a line each; empty when nothing is owed.
std::string unstopped_text(const std::map<std::uint8_t, Axes>& unstopped);

}  // namespace domectl::motion
