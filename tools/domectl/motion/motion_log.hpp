// SPDX-License-Identifier: Apache-2.0
#pragma once
// What moves on each dome, read from the frames on their way to the line:
// a direction or drive code sets its axis moving, the axis's stop code ends
// it. Whoever sent the frame (a demand, a numbered command, a panel key) the
// stop is known the same way.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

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
    bool operator==(const Axes&) const = default;

  private:
    static std::uint8_t bit(Axis axis) {
        return static_cast<std::uint8_t>(1U << static_cast<unsigned>(axis));
    }
    std::uint8_t bits_ = 0;
};

using Frame = std::vector<std::uint8_t>;

// Both maps' axes, dome by dome.
std::map<std::uint8_t, Axes> joined(std::map<std::uint8_t, Axes> a,
                                    const std::map<std::uint8_t, Axes>& b);

// The code that stops the axis (PAN_STOP for pan, and so on).
std::uint8_t stop_code(Axis axis);

// The axis the frame starts or stops; none for a preset.
std::optional<Axis> axis_of(std::span<const std::uint8_t> frame);

// True for a frame that only stops (PAN_STOP, TILT_STOP, ...).
bool is_stop_frame(std::span<const std::uint8_t> frame);

// The protocol's own stop frame for the dome and axis: "01 83 7C".
Frame stop_frame(std::uint8_t address, Axis axis);

class MotionLog {
  public:
    // Takes one whole frame as it is handed to the line.
    void note(std::span<const std::uint8_t> frame);

    Axes moving(std::uint8_t address) const;
    // The domes with anything moving, in address order.
    std::vector<std::uint8_t> moving_domes() const;

    // The stop frames for what of which still moves on the dome, pan
    // first.
    std::vector<Frame> stop_frames(std::uint8_t address, Axes which = Axes::all()) const;

  private:
    std::map<std::uint8_t, Axes> domes_;
};

}  // namespace domectl::motion
