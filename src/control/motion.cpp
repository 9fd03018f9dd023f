#include "control/motion.hpp"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "protocol/command_codes.hpp"
#include "protocol/frame.hpp"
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

// Motion is the request a host repeats most, so its frames are built and
// handed over right here, the way send_code and send_speed_frame do it,
// without their call in between.
template <std::size_t N>
void hand_over(const DriverInstance& instance, const std::array<std::uint8_t, N>& frame) {
    if (instance.send != nullptr) {
        instance.send(instance.context, frame.data(), static_cast<std::int32_t>(N));
    }
}

void send_short(const DriverInstance& instance, Code code) {
    hand_over(instance, make_short_frame(instance.address, code));
}

// One trace line on standard output. The stream stays locked for the whole
// line, so lines from instances on other threads never interleave; putting
// the few bytes straight into its buffer skips stdio's general write path,
// which would cost more than the rest of the request.
template <std::size_t N>
void trace(const char (&line)[N]) {
    constexpr std::size_t length = N - 1;
#if defined(_WIN32)
    std::fwrite(line, 1, length, stdout);
#else
    std::FILE* out = stdout;
    flockfile(out);
#if defined(__GLIBC__)
    // The test putc_unlocked makes for each byte, made once for the line. A
    // line-buffered or unbuffered stream leaves no room here, so its bytes
    // take the per-byte path, which flushes as such a stream must.
    if (out->_IO_write_end - out->_IO_write_ptr >= static_cast<std::ptrdiff_t>(length)) {
        std::memcpy(out->_IO_write_ptr, line, length);
        out->_IO_write_ptr += length;
        funlockfile(out);
        return;
    }
#endif
    for (std::size_t i = 0; i < length; ++i) {
        putc_unlocked(line[i], out);
    }
    funlockfile(out);
#endif
}

// A stop goes out once when the axis returns to zero and once before a
// reversal; the reversal's direction frame then overwrites the last code.
void send_axis_stop(const DriverInstance& instance, const Axis& axis, std::int32_t demand,
                    std::uint8_t& last_code) {
    if ((demand < 0 && last_code == axis.positive) || (demand > 0 && last_code == axis.negative)) {
        send_short(instance, axis.stop);
    } else if (demand == 0 && last_code != axis.stop) {
        send_short(instance, axis.stop);
        last_code = axis.stop;
    }
}

// Sends the axis's speed frame if it is demanded; true when one went out.
bool send_axis_speed(const DriverInstance& instance, const Axis& axis, const SpeedTable& table,
                     std::int32_t demand, std::uint8_t& last_code) {
    if (demand == 0) {
        return false;
    }
    const std::uint8_t speed = speed_index(table, demand);
    const Code direction = demand < 0 ? axis.negative : axis.positive;
    hand_over(instance, make_speed_frame(instance.address, direction, speed));
    last_code = direction;
    return true;
}

}  // namespace

std::int32_t move_ptz(DriverInstance& instance, std::int32_t pan, std::int32_t tilt,
                      std::int32_t zoom) noexcept {
    // Pan and tilt idle now, in the previous call and on the line: no stop or
    // speed frame is due, only zoom's one frame at most. Zoom demands come
    // in bursts while a button is held, so this case is worth its own path.
    if ((pan | tilt | instance.lastPan | instance.lastTilt) == 0 &&
        instance.lastPanCode == PAN_STOP && instance.lastTiltCode == TILT_STOP) {
        if (zoom < 0) {
            send_short(instance, ZOOM_MINUS);
        } else if (zoom > 0) {
            send_short(instance, ZOOM_PLUS);
        } else if (instance.lastZoom != 0) {
            send_short(instance, ZOOM_STOP);
        }
        instance.lastZoom = zoom;
        return 0;
    }

    send_axis_stop(instance, PAN_AXIS, pan, instance.lastPanCode);
    send_axis_stop(instance, TILT_AXIS, tilt, instance.lastTiltCode);
    if (instance.lastZoom != 0 && zoom == 0) {
        send_short(instance, ZOOM_STOP);
    }

    if (pan != 0 || tilt != 0 || instance.lastPan != 0 || instance.lastTilt != 0) {
        if (send_axis_speed(instance, PAN_AXIS, PAN_SPEED_TABLE, pan, instance.lastPanCode)) {
            trace("Pan\n");
        }
        if (send_axis_speed(instance, TILT_AXIS, TILT_SPEED_TABLE, tilt, instance.lastTiltCode)) {
            trace("Tilt\n");
        }
    } else if (zoom < 0) {
        send_short(instance, ZOOM_MINUS);
    } else if (zoom > 0) {
        send_short(instance, ZOOM_PLUS);
    }

    instance.lastPan = pan;
    instance.lastTilt = tilt;
    instance.lastZoom = zoom;
    return 0;
}

}  // namespace speed_dome
