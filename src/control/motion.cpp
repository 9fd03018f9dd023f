// SPDX-License-Identifier: Apache-2.0
#include "control/motion.hpp"

#include <cstddef>
#include <cstdio>

// flockfile and putc_unlocked came with POSIX.1c (199506), which the C
// library's headers announce through <cstdio> (glibc does by default).
#if defined(_POSIX_C_SOURCE) && _POSIX_C_SOURCE >= 199506L
#define SPEED_DOME_STREAM_LOCKING 1
#else
#define SPEED_DOME_STREAM_LOCKING 0
#endif

#include "control/send.hpp"
#include "protocol/command_codes.hpp"
#include "protocol/speed.hpp"

namespace speed_dome {

namespace {

struct Axis {
    Code negative;
    Code positive;
    Code stop;
};

constexpr Axis PAN_AXIS{PAN_WEST, PAN_EAST, PAN_STOP};
constexpr Axis TILT_AXIS{TILT_SOUTH, TILT_NORTH, TILT_STOP};

// One trace line on standard output, whole under the stream's lock, so lines
// from instances on other threads never interleave; the bytes go in with the
// unlocked put, a fraction of the cost of fwrite's general path. Where the
// C library lacks the POSIX locking calls (Windows), fwrite locks on its own.
template <std::size_t N>
inline void trace(const char (&line)[N]) {
#if SPEED_DOME_STREAM_LOCKING
    std::FILE* out = stdout;
    flockfile(out);
    for (std::size_t i = 0; i + 1 < N; ++i) {
        putc_unlocked(line[i], out);
    }
    funlockfile(out);
#else
    std::fwrite(line, 1, N - 1, stdout);
#endif
}

// A stop goes out once when the axis returns to zero and once before a
// reversal; the reversal's direction frame then overwrites the last code.
inline void send_axis_stop(const DriverInstance& instance, const Axis& axis, std::int32_t demand,
                           std::uint8_t& last_code) {
    if ((demand < 0 && last_code == axis.positive) || (demand > 0 && last_code == axis.negative)) {
        send_code(instance, axis.stop);
    } else if (demand == 0 && last_code != axis.stop) {
        send_code(instance, axis.stop);
        last_code = axis.stop;
    }
}

// Sends the speed frame of a demanded axis (demand not 0).
inline void send_axis_speed(const DriverInstance& instance, const Axis& axis, std::int32_t demand,
                            std::uint8_t& last_code) {
    const std::uint8_t speed = speed_index(demand);
    const Code direction = demand < 0 ? axis.negative : axis.positive;
    send_speed_frame(instance, direction, speed);
    last_code = direction;
}

}  // namespace

std::int32_t move_ptz(DriverInstance& instance, std::int32_t pan, std::int32_t tilt,
                      std::int32_t zoom) noexcept {
    send_axis_stop(instance, PAN_AXIS, pan, instance.lastPanCode);
    send_axis_stop(instance, TILT_AXIS, tilt, instance.lastTiltCode);
    if (instance.lastZoom != 0 && zoom == 0) {
        send_code(instance, ZOOM_STOP);
    }

    if (!zoom_drives(pan, tilt, instance.lastPan, instance.lastTilt)) {
        if (pan != 0) {
            send_axis_speed(instance, PAN_AXIS, pan, instance.lastPanCode);
            trace("Pan\n");
        }
        if (tilt != 0) {
            send_axis_speed(instance, TILT_AXIS, tilt, instance.lastTiltCode);
            trace("Tilt\n");
        }
    } else if (zoom < 0) {
        send_code(instance, ZOOM_MINUS);
    } else if (zoom > 0) {
        send_code(instance, ZOOM_PLUS);
    }

    instance.lastPan = pan;
    instance.lastTilt = tilt;
    instance.lastZoom = zoom;
    return 0;
}

}  // namespace speed_dome
