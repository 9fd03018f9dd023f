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

#ifdef __cplusplus
extern "C" {
#endif

/**
 * The host's function that carries one frame to the serial line.
 *
 * @param context the value the host gave to qxdll_init(), passed back as is.
 * @param frame   the frame's first byte; valid only during this call, so the
 *                host copies what it keeps.
 * @param length  the frame's length in bytes: 3 (short frame) or 5 (speed
 *                frame).
 *
 * Called synchronously, on the thread that called into the library, once
 * per frame and in the order the frames are meant for the line.
 */
typedef void (*SendFunction)(void *context, const uint8_t *frame, int32_t length);

/**
 * The camera models this driver serves.
 *
 * @param reserved not consulted.
 * @return a constant, null-terminated array of model names, the same on
 *         every call; the host neither changes nor frees it.
 */
SPEED_DOME_API const char *const *qxdll_getModelList(void *reserved) SPEED_DOME_NOEXCEPT;

/**
 * The capabilities document, one for all models: preset range, supported
 * functions, the "address" parameter with its default, the control panel's
 * buttons and the serial-line settings.
 *
 * @param reserved not consulted.
 * @return a constant NUL-terminated XML text, the same on every call.
 */
SPEED_DOME_API const char *qxdll_getCapabilities(void *reserved) SPEED_DOME_NOEXCEPT;

/**
 * The driver supplies no icon.
 *
 * @return null, for every argument.
 */
SPEED_DOME_API void *qxdll_getIcon(void *reserved1, int32_t reserved2, void *reserved3) SPEED_DOME_NOEXCEPT;

/**
 * Creates a driver instance for one camera. Nothing is sent.
 *
 * @param context    passed back as the first argument of every send call.
 * @param host_value not used.
 * @param parameters the camera's parameter text, or null. Each element
 *                   <parameter name='address'>N</parameter> sets the dome
 *                   address (default 1; the last one wins). Only the low 8
 *                   bits of the address reach the line.
 * @param send       the host's SendFunction; null gives an instance whose
 *                   frames go to no one.
 * @param host_value2 not used.
 * @return the instance's handle, or null when it cannot be allocated.
 */
SPEED_DOME_API void *qxdll_init(void *context, void *host_value, const char *parameters,
                                SendFunction send, void *host_value2) SPEED_DOME_NOEXCEPT;

/**
 * Frees an instance. Nothing is sent. A null handle does nothing; a handle
 * is not used after its release.
 */
SPEED_DOME_API void qxdll_release(void *handle) SPEED_DOME_NOEXCEPT;

/**
 * Continuous pan, tilt and zoom demand. The sign gives the direction; for
 * pan and tilt the magnitude gives the speed (10000 and above is the top
 * speed). Sends the stops, speed frames and zoom frames the change calls
 * for, and writes the trace lines "Pan\n" and "Tilt\n" to standard output.
 *
 * @return 0, always (also for a null handle, which sends nothing).
 */
SPEED_DOME_API int32_t qxdll_movePtz(void *handle, int32_t pan, int32_t tilt, int32_t zoom) SPEED_DOME_NOEXCEPT;

/**
 * A numbered command: 19 focus, 20 iris (by the value's sign), 32 and 33
 * iris sequence off and on, 102 and 103 presets 1 to 7 of table A and B,
 * 104 preset C (sends nothing).
 *
 * @return 0 when handled, -1 for a command number that is not handled (and
 *         for a null handle), -2 for a preset number outside 1 to 7.
 */
SPEED_DOME_API int32_t qxdll_execute(void *handle, int32_t command, int32_t value) SPEED_DOME_NOEXCEPT;

/**
 * A control-panel event: the element id of one of the buttons in the
 * capabilities document and the action "press" or "release". Anything else,
 * null included, is ignored.
 */
SPEED_DOME_API void qxdll_handleEvent(void *handle, const char *element_id, const char *action) SPEED_DOME_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* SENSORMATIC_SPEED_DOME_ULTRA_H */
