// SPDX-License-Identifier: Apache-2.0
// Runs one kind of request many times, for callgrind to count. Each measured
// request is a call of one of the measure_* functions below, and callgrind
// collects only inside those (--toggle-collect), so the totals divided by the
// count are the instructions of one request: the call's own argument set-up,
// the export, the frames, the host's no-op send function and the trace lines.
//
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect="*measure_*"
//            speed_dome_request_cost KIND [COUNT]
//
// Outside valgrind it just does the work.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "scan_texts.hpp"
#include "sensormatic_speed_dome_ultra.h"

namespace {

constexpr char TYPICAL_PARAMETERS[] =
    "<parameters><parameter name='address'>5</parameter></parameters>";

void no_send(void*, const std::uint8_t*, std::int32_t) {}

// The panel matches ids in order, so a later arrow costs more than an
// earlier one: the arrows take turns.
constexpr const char* ARROWS[] = {"NORTH", "SOUTH", "WEST", "EAST"};

// The frames each sends are named beside it. Every kind repeats a state it
// leaves behind, so every measured call does the same work.

// Two speed frames, "Pan\n" and "Tilt\n".
[[gnu::noinline]] void measure_pan_tilt(void* dome) { qxdll_movePtz(dome, -5000, 3000, 0); }
// ZOOM_PLUS.
[[gnu::noinline]] void measure_zoom(void* dome) { qxdll_movePtz(dome, 0, 0, 1); }
// PAN_STOP and TILT_STOP, after a pan+tilt move.
[[gnu::noinline]] void measure_stop(void* dome) { qxdll_movePtz(dome, 0, 0, 0); }
// FOCUS_PLUS.
[[gnu::noinline]] void measure_focus(void* dome) { qxdll_execute(dome, 19, 1); }
// Preset 3 of table A.
[[gnu::noinline]] void measure_preset(void* dome) { qxdll_execute(dome, 102, 3); }
// TILT_NORTH, TILT_SOUTH, PAN_WEST, PAN_EAST in turn.
[[gnu::noinline]] void measure_arrow(void* dome, const char* id) {
    qxdll_handleEvent(dome, id, "press");
}
// Zoom mode on and off in turn; nothing sent.
[[gnu::noinline]] void measure_toggle(void* dome, const char* action) {
    qxdll_handleEvent(dome, "TOGGLE", action);
}
// The round of five requests, in the order the goal lists them: a pan+tilt
// move (two speed frames and both trace lines), a zoom move (which right
// after a pan or tilt move sends PAN_STOP and TILT_STOP, and no zoom frame
// yet), a stop (ZOOM_STOP), a preset and an arrow: seven frames.
[[gnu::noinline]] void measure_round(void* dome, const char* arrow_id) {
    qxdll_movePtz(dome, -5000, 3000, 0);
    qxdll_movePtz(dome, 0, 0, 1);
    qxdll_movePtz(dome, 0, 0, 0);
    qxdll_execute(dome, 102, 3);
    qxdll_handleEvent(dome, arrow_id, "press");
}
// The same five with zoom first, so that each does its own work: ZOOM_PLUS;
// ZOOM_STOP and two speed frames with both trace lines; PAN_STOP and
// TILT_STOP; a preset; an arrow: eight frames.
[[gnu::noinline]] void measure_round_zoom_first(void* dome, const char* arrow_id) {
    qxdll_movePtz(dome, 0, 0, 1);
    qxdll_movePtz(dome, -5000, 3000, 0);
    qxdll_movePtz(dome, 0, 0, 0);
    qxdll_execute(dome, 102, 3);
    qxdll_handleEvent(dome, arrow_id, "press");
}
// One allocation and its release.
[[gnu::noinline]] void measure_init_release() {
    qxdll_release(qxdll_init(nullptr, nullptr, TYPICAL_PARAMETERS, no_send, nullptr));
}
// Init with a long parameter text: its scan, one allocation and the release.
[[gnu::noinline]] void measure_scan(const char* text) {
    qxdll_release(qxdll_init(nullptr, nullptr, text, no_send, nullptr));
}

// The scan kinds: scan_dense_1m, scan_dense_4m, scan_sparse_1m, scan_sparse_4m.
std::string scan_text(std::string_view kind) {
    using namespace speed_dome::bench;
    const std::int64_t size = kind.ends_with("_4m") ? 4 * MIB : MIB;
    if (kind == "scan_dense_1m" || kind == "scan_dense_4m") {
        return dense_text(size);
    }
    if (kind == "scan_sparse_1m" || kind == "scan_sparse_4m") {
        return sparse_text(size);
    }
    return {};
}

int run(std::string_view kind, void* dome, long count) {
    if (kind.starts_with("scan_")) {
        const std::string text = scan_text(kind);
        if (text.empty()) {
            std::fprintf(stderr, "unknown kind: %.*s\n", static_cast<int>(kind.size()),
                         kind.data());
            return 2;
        }
        for (long i = 0; i < count; ++i) {
            measure_scan(text.c_str());
        }
        return 0;
    }
    for (long i = 0; i < count; ++i) {
        if (kind == "pan_tilt") {
            measure_pan_tilt(dome);
        } else if (kind == "zoom") {
            measure_zoom(dome);
        } else if (kind == "stop") {
            qxdll_movePtz(dome, -5000, 3000, 0);
            measure_stop(dome);
        } else if (kind == "focus") {
            measure_focus(dome);
        } else if (kind == "preset") {
            measure_preset(dome);
        } else if (kind == "arrow") {
            measure_arrow(dome, ARROWS[i & 3]);
        } else if (kind == "toggle") {
            measure_toggle(dome, (i & 1) != 0 ? "release" : "press");
        } else if (kind == "round") {
            measure_round(dome, ARROWS[i & 3]);
        } else if (kind == "round_zoom_first") {
            measure_round_zoom_first(dome, ARROWS[i & 3]);
        } else if (kind == "init_release") {
            measure_init_release();
        } else {
            std::fprintf(stderr, "unknown kind: %.*s\n", static_cast<int>(kind.size()),
                         kind.data());
            return 2;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(
            stderr,
            "usage: %s "
            "pan_tilt|zoom|stop|focus|preset|arrow|toggle|round|round_zoom_first|init_release|"
            "scan_dense_1m|scan_dense_4m|scan_sparse_1m|scan_sparse_4m [count]\n",
            argv[0]);
        return 2;
    }
    const long count = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 10000;
    void* dome = qxdll_init(nullptr, nullptr, TYPICAL_PARAMETERS, no_send, nullptr);
    if (dome == nullptr) {
        return 1;
    }
    // Warm up, uncounted: stdout's buffer, the lazy binding of every export,
    // the first stops.
    qxdll_movePtz(dome, -5000, 3000, 1);
    qxdll_movePtz(dome, 0, 0, 0);
    qxdll_execute(dome, 102, 3);
    qxdll_handleEvent(dome, "TOGGLE", "press");
    qxdll_handleEvent(dome, "TOGGLE", "release");
    qxdll_release(qxdll_init(nullptr, nullptr, TYPICAL_PARAMETERS, no_send, nullptr));

    const int status = run(argv[1], dome, count);
    qxdll_release(dome);
    return status;
}
