// SPDX-License-Identifier: Apache-2.0
#pragma once
// What a dome makes of the frames it receives: one state per address,
// changed frame by frame. domectl listen prints the changes; the model
// itself knows nothing of where the frames come from.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frames/frame_describer.hpp"

namespace domectl {

enum class Movement { unknown, stopped, west, east, north, south, plus, minus };

struct DomeState {
    // Unknown until the first frame that says; a dome's state before we
    // listened is not ours to guess.
    Movement pan = Movement::unknown;
    // The speed of the last speed frame; none after a short frame (a panel
    // key) or a stop.
    std::optional<int> pan_speed;
    Movement tilt = Movement::unknown;
    std::optional<int> tilt_speed;
    Movement zoom = Movement::unknown;
    Movement focus = Movement::unknown;
    Movement iris = Movement::unknown;
    std::optional<PresetCode> last_preset;
    // How often the menu key sequence (IRIS_MINUS, FOCUS_PLUS, ZOOM_MINUS in
    // a row) has come.
    int menu_sequences = 0;
    int frames = 0;

    bool operator==(const DomeState&) const = default;
};

// "west", "stopped", "plus", "unknown".
std::string movement_word(Movement movement);

// "pan west speed 49", "tilt stopped", "zoom plus", "preset A 3 (B6)".
std::string describe_pan(const DomeState& state);
std::string describe_tilt(const DomeState& state);

// The whole state in a few characters, for a status line that shows many
// domes: "pW49 t0 z+ f- i? B5 m1". Pan and tilt are p and t with the
// direction (W E, N S) and speed, zoom, focus and iris z f i with + or -;
// 0 is stopped. What is still unknown is left out, then the last preset
// and the menu key count; "?" when nothing is known yet.
std::string summarize(const DomeState& state);

class DomeModel {
  public:
    // Applies one whole frame (3 or 5 bytes, checksum already checked) and
    // returns a line per change it makes, in order: "address 1  pan stopped".
    // A frame that changes nothing gives no line; one the dome cannot act on
    // gives a line saying it is ignored.
    std::vector<std::string> apply(std::span<const std::uint8_t> frame);

    // The same lines, each ended by '\n', written at out, which has
    // CHANGES_ROOM bytes; returns their end. For listings of millions of
    // frames: nothing is allocated.
    static constexpr std::size_t LINE_ROOM = 96;
    static constexpr std::size_t CHANGES_ROOM = 8 * LINE_ROOM;
    char* put_changes(std::span<const std::uint8_t> frame, char* out);

    // Null for an address that has had no frame.
    const DomeState* state(std::uint8_t address) const;

    // Every address that has had a frame, lowest first.
    std::vector<std::uint8_t> addresses() const;

  private:
    struct Dome {
        DomeState state;
        // The last two short codes, for the menu key sequence; any other
        // frame in between breaks the run.
        std::uint8_t previous[2] = {0, 0};
    };

    // Which of a dome's fields a frame changed, a bit each; or why the dome
    // ignores the frame (the byte's hex follows), and then no change.
    struct Applied {
        unsigned changes = 0;
        const char* ignored = nullptr;
    };

    // Each applies one kind of frame.
    static Applied apply_speed(Dome& dome, std::uint8_t direction, int speed);
    static Applied apply_short(Dome& dome, std::uint8_t code);

    std::array<Dome, 256> domes_{};
    std::array<bool, 256> seen_{};
};

}  // namespace domectl
