/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Sensormatic / American Dynamics SpeedDome Ultra camera-control driver.
 *
 * A host video application loads this library, asks it for its models and
 * its capabilities document, creates one driver instance per camera and
 * forwards motion demands, numbered commands and panel events to it. The
 * driver turns each request into the dome's addressed, checksummed frames
 * and hands every frame to the host's SendFunction, which owns the RS-485
 * line (4800 baud, 8N1). The driver never reads from the line, starts no
 * threads and touches no files.
 *
 * Calling order: the discovery functions may be called at any time.
 * qxdll_init() creates an instance and returns its handle; qxdll_movePtz(),
 * qxdll_execute() and qxdll_handleEvent() are then called with that handle
 * any number of times, on one thread at a time per handle; qxdll_release()
 * ends it. Distinct instances share no mutable state.
 *
 * This header compiles as C and as C++.
 */
#ifndef SENSORMATIC_SPEED_DOME_ULTRA_H
#define SENSORMATIC_SPEED_DOME_ULTRA_H

#include <stdint.h>

/* SPEED_DOME_VERSION_MAJOR, _MINOR, _PATCH and SPEED_DOME_VERSION_STRING. */
#include "sensormatic_speed_dome_ultra_version.h"

#if defined(_WIN32)
#  if defined(SPEED_DOME_BUILDING_LIBRARY)
#    define SPEED_DOME_API __declspec(dllexport)
#  else
#    define SPEED_DOME_API
#  endif
#else
#  define SPEED_DOME_API __attribute__((visibility("default")))
#endif

/* Nothing leaves the library by exception. */
#ifdef __cplusplus
#  define SPEED_DOME_NOEXCEPT noexcept
#else
#  define SPEED_DOME_NOEXCEPT
#endif

/*
 * Numbered commands for qxdll_execute(). Numbers are never reused.
 */
enum SpeedDomeCommand {
    /* Focus: a value > 0 sends FOCUS_PLUS, < 0 FOCUS_MINUS, 0 FOCUS_STOP. */
    SPEED_DOME_COMMAND_FOCUS = 19, /* 19 */
    /* Iris: a value < 0 sends IRIS_MINUS, > 0 IRIS_PLUS, 0 IRIS_STOP. */
    SPEED_DOME_COMMAND_IRIS = 20, /* 20 */
    /* The iris sequence's "off": accepted, sends nothing. */
    SPEED_DOME_COMMAND_IRIS_SEQUENCE_OFF = 32, /* 32 */
    /* The iris sequence: IRIS_MINUS, IRIS_PLUS, IRIS_STOP, whatever the value. */
    SPEED_DOME_COMMAND_IRIS_SEQUENCE_ON = 33, /* 33 */
    /* Preset N (the value, 1 to 7) of table A. */
    SPEED_DOME_COMMAND_PRESET_A = 102, /* 102 */
    /* Preset N (the value, 1 to 7) of table B. */
    SPEED_DOME_COMMAND_PRESET_B = 103, /* 103 */
    /* Preset C: accepted for any value, sends nothing. */
    SPEED_DOME_COMMAND_PRESET_C = 104 /* 104 */
};

/*
 * Results of qxdll_execute(). Numbers are never reused.
 */
enum SpeedDomeResult {
    /* The command was handled. */
    SPEED_DOME_RESULT_OK = 0, /* 0 */
    /* The command number is not one of SpeedDomeCommand, or the handle is null. */
    SPEED_DOME_RESULT_UNKNOWN_COMMAND = -1, /* -1 */
    /* A preset command's value is outside 1 to 7; nothing was sent. */
    SPEED_DOME_RESULT_PRESET_OUT_OF_RANGE = -2 /* -2 */
};

/*
 * The control panel's element ids, as the capabilities document declares
 * them, and the two action words of qxdll_handleEvent(). Compared exactly,
 * case included.
 */
#define SPEED_DOME_ELEMENT_OPEN_CLOSE_MENU "OPEN_CLOSE_MENU"
#define SPEED_DOME_ELEMENT_OK "OK"
#define SPEED_DOME_ELEMENT_NORTH "NORTH"
#define SPEED_DOME_ELEMENT_SOUTH "SOUTH"
#define SPEED_DOME_ELEMENT_WEST "WEST"
#define SPEED_DOME_ELEMENT_EAST "EAST"
#define SPEED_DOME_ELEMENT_TOGGLE "TOGGLE"
#define SPEED_DOME_ACTION_PRESS "press"
#define SPEED_DOME_ACTION_RELEASE "release"

#ifdef __cplusplus
extern "C" {
#endif

/**
 * The host's function that carries one frame to the serial line.
 *
 * Rules for the host's function:
 * - It is called synchronously, on the thread that made the request, once
 *   per frame and in line order, before the request returns.
 * - It must not throw or unwind in any other way: it is called through a C
 *   interface, from inside the library.
 * - It may call into other instances (another dome's requests, for example).
 * - It must not call into the instance whose frame it is handling, as it
 *   must not release it: the request that sent the frame is still under
 *   way and uses the instance after the call. A request made from inside it
 *   (a stop during its own speed frame, say) goes out before the rest of the
 *   outer request, whose record of the axes then overwrites the inner one's.
 *
 * @param context the value the host gave to qxdll_init(), passed back as is.
 * @param frame   the frame's first byte, never null; valid only during this
 *                call, so the host copies what it keeps.
 * @param length  the frame's length in bytes: 3 (short frame) or 5 (speed
 *                frame).
 */
typedef void (*SendFunction)(void *context, const uint8_t *frame, int32_t length);

/**
 * The camera models this driver serves.
 *
 * @param reserved not consulted; null allowed.
 * @return a constant, null-terminated array of model names, the same on
 *         every call; the host neither changes nor frees it.
 */
SPEED_DOME_API const char *const *qxdll_getModelList(void *reserved) SPEED_DOME_NOEXCEPT;

/**
 * The capabilities document, one for all models: preset range, supported
 * functions, the "address" parameter with its default, the control panel's
 * buttons and the serial-line settings.
 *
 * @param reserved not consulted; null allowed.
 * @return a constant NUL-terminated XML text, the same on every call; the
 *         host neither changes nor frees it.
 */
SPEED_DOME_API const char *qxdll_getCapabilities(void *reserved) SPEED_DOME_NOEXCEPT;

/**
 * The driver supplies no icon.
 *
 * @param reserved1 not consulted; null allowed.
 * @param reserved2 not consulted.
 * @param reserved3 not consulted; null allowed.
 * @return null, for every argument.
 */
SPEED_DOME_API void *qxdll_getIcon(void *reserved1, int32_t reserved2, void *reserved3) SPEED_DOME_NOEXCEPT;

/**
 * Creates a driver instance for one camera. Nothing is sent.
 *
 * @param context     passed back as the first argument of every send call;
 *                    any value, null allowed.
 * @param host_value  not used; null allowed.
 * @param parameters  the camera's parameter text, or null (address 1). Each
 *                    element <parameter name='address'>N</parameter> sets
 *                    the dome address (default 1; the last one wins). Only
 *                    the low 8 bits of the address reach the line.
 * @param send        the host's SendFunction; null gives a working instance
 *                    whose frames go to no one.
 * @param host_value2 not used; null allowed.
 * @return the instance's handle, or null when it cannot be allocated.
 */
SPEED_DOME_API void *qxdll_init(void *context, void *host_value, const char *parameters,
                                SendFunction send, void *host_value2) SPEED_DOME_NOEXCEPT;

/**
 * Frees an instance. Nothing is sent.
 *
 * @param handle a handle from qxdll_init(), or null, which does nothing. The
 *               handle is not used after its release, and not from inside
 *               its own SendFunction.
 */
SPEED_DOME_API void qxdll_release(void *handle) SPEED_DOME_NOEXCEPT;

/**
 * Continuous pan, tilt and zoom demand. The sign gives the direction; for
 * pan and tilt the magnitude gives the speed (10000 and above is the top
 * speed). Sends the stops, speed frames and zoom frames the change calls
 * for.
 *
 * Each pan speed frame is followed by the trace line "Pan\n" and each tilt
 * speed frame by "Tilt\n", written to the process's standard output. A host
 * whose standard output is a pipe must keep reading it (a full pipe blocks
 * the request) and should ignore SIGPIPE, as any program writing there must
 * (a closed pipe would otherwise end the process).
 *
 * The lines go through the standard output of the C runtime the driver is
 * linked with, and its buffer: glibc on Linux, msvcrt.dll on Windows. A host
 * on another runtime (UCRT, as MSVC and clang-cl hosts are), or one that
 * writes its own bytes with WriteFile, shares the handle but not the buffer:
 * where standard output is a pipe or a file, msvcrt.dll holds the lines
 * until its buffer fills or the process ends, so they come out after frames
 * written later. To keep the order, call msvcrt.dll's fflush(NULL)
 * (GetProcAddress(GetModuleHandleA("msvcrt.dll"), "fflush")) before writing
 * each frame and after each request; on Linux, where host and driver share
 * glibc, fflush(stdout) does the same for a host that writes with write(2).
 *
 * @param handle a handle from qxdll_init(); null sends nothing.
 * @param pan    pan demand: < 0 west, > 0 east, 0 none.
 * @param tilt   tilt demand: < 0 south, > 0 north, 0 none.
 * @param zoom   zoom demand: < 0 ZOOM_MINUS, > 0 ZOOM_PLUS, 0 none; acted on
 *               only while pan and tilt are idle.
 * @return 0, always (also for a null handle).
 */
SPEED_DOME_API int32_t qxdll_movePtz(void *handle, int32_t pan, int32_t tilt, int32_t zoom) SPEED_DOME_NOEXCEPT;

/**
 * A numbered command, one of SpeedDomeCommand.
 *
 * @param handle  a handle from qxdll_init(); null sends nothing and gives
 *                SPEED_DOME_RESULT_UNKNOWN_COMMAND.
 * @param command the command number.
 * @param value   the command's argument: a direction by its sign (focus,
 *                iris) or a preset number 1 to 7 (presets A and B); the
 *                other commands ignore it.
 * @return SPEED_DOME_RESULT_OK (0) when handled,
 *         SPEED_DOME_RESULT_UNKNOWN_COMMAND (-1) for a number that is not
 *         handled, SPEED_DOME_RESULT_PRESET_OUT_OF_RANGE (-2) for a preset
 *         number outside 1 to 7. A refused command sends nothing.
 */
SPEED_DOME_API int32_t qxdll_execute(void *handle, int32_t command, int32_t value) SPEED_DOME_NOEXCEPT;

/**
 * A control-panel event.
 *
 * @param handle     a handle from qxdll_init(); null does nothing.
 * @param element_id one of the SPEED_DOME_ELEMENT_ ids; any other text is
 *                   ignored, and so is null.
 * @param action     SPEED_DOME_ACTION_PRESS or SPEED_DOME_ACTION_RELEASE;
 *                   any other text is ignored, and so is null.
 */
SPEED_DOME_API void qxdll_handleEvent(void *handle, const char *element_id, const char *action) SPEED_DOME_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* SENSORMATIC_SPEED_DOME_ULTRA_H */
