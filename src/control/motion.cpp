// SPDX-License-Identifier: Apache-2.0
#include "control/motion.hpp"

#include <cstddef>
#include <cstdio>
#include <cstring>

#if defined(__has_include)
#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define SPEED_DOME_SINGLE_THREADED_KNOWN 1
#endif
#endif
#ifndef SPEED_DOME_SINGLE_THREADED_KNOWN
#define SPEED_DOME_SINGLE_THREADED_KNOWN 0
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

// One trace line on standard output, a byte at a time with the unlocked put,
// which costs a fraction of stdio's general write path. While another thread
// exists it is written under the stream's lock, so lines from instances on
// other threads never interleave. While the process has one thread, nothing
// else can touch the stream: the line then goes straight into the stream's
// buffer when it fits, which is what putc_unlocked does byte by byte; a
// line-buffered or unbuffered stream never shows room there, so it takes
// the byte path and is flushed as stdio would.
template <std::size_t N>
inline void trace(const char (&line)[N]) {
    constexpr std::size_t length = N - 1;
#if defined(_WIN32)
    std::fwrite(line, 1, length, stdout);
#else
    std::FILE* out = stdout;
#if SPEED_DOME_SINGLE_THREADED_KNOWN && defined(__GLIBC__)
    if (__libc_single_threaded != 0 &&
        out->_IO_write_end - out->_IO_write_ptr >= static_cast<std::ptrdiff_t>(length)) {
        std::memcpy(out->_IO_write_ptr, line, length);
        out->_IO_write_ptr += length;
        return;
    }
#endif
    flockfile(out);
    for (std::size_t i = 0; i < length; ++i) {
        putc_unlocked(line[i], out);
    }
    funlockfile(out);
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
