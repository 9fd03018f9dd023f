/* SPDX-License-Identifier: Apache-2.0 */
/*
 * A host built against an installed driver, the way an integrator builds
 * one: it loads the driver from its installed folder (or, built with
 * CONSUMER_LINKED, calls it through the import library), runs a short
 * session and checks every frame. Exit status 0 when all frames match.
 *
 * Built without a C runtime (CONSUMER_ENTRY names the entry point), it only
 * reports through its exit status.
 */
#include <stddef.h>
#include <stdint.h>

#include "sensormatic_speed_dome_ultra.h"

#if !defined(CONSUMER_LINKED)
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#endif
#if !defined(CONSUMER_ENTRY)
#include <stdio.h>
#endif

struct driver {
    void* (*init)(void*, void*, const char*, SendFunction, void*);
    int32_t (*move)(void*, int32_t, int32_t, int32_t);
    int32_t (*execute)(void*, int32_t, int32_t);
    void (*release)(void*);
};

/* Address 5: stop both axes, pan west at speed 49, stop, preset 3 of table A. */
static const uint8_t expected[] = {
    0x05, 0x83, 0x78,             /* PAN_STOP */
    0x05, 0x86, 0x75,             /* TILT_STOP */
    0x05, 0xC0, 0x81, 0x31, 0x89, /* PAN_WEST speed 49 */
    0x05, 0x83, 0x78,             /* PAN_STOP */
    0x05, 0xB6, 0x45,             /* PRESET_TABLE_A preset 3 */
};

struct line {
    uint8_t bytes[64];
    size_t length;
    int frames;
};

static void record(void* context, const uint8_t* frame, int32_t length) {
    struct line* line = (struct line*)context;
    int32_t i;
    for (i = 0; i < length && line->length < sizeof line->bytes; ++i) {
        line->bytes[line->length++] = frame[i];
    }
    ++line->frames;
}

/* 0 when the session put exactly the expected frames on the line. */
static int run_session(const struct driver* driver) {
    struct line line;
    void* dome;
    size_t i;

    line.length = 0;
    line.frames = 0;
    dome = driver->init(&line, NULL,
                        "<parameters><parameter name='address'>5</parameter></parameters>", record,
                        NULL);
    if (dome == NULL) {
        return 1;
    }
    driver->move(dome, 0, 0, 0);
    driver->move(dome, -5000, 0, 0);
    driver->move(dome, 0, 0, 0);
    if (driver->execute(dome, SPEED_DOME_COMMAND_PRESET_A, 3) != SPEED_DOME_RESULT_OK) {
        return 1;
    }
    driver->release(dome);

    if (line.frames != 5 || line.length != sizeof expected) {
        return 1;
    }
    for (i = 0; i < sizeof expected; ++i) {
        if (line.bytes[i] != expected[i]) {
            return 1;
        }
    }
    return 0;
}

#if defined(CONSUMER_LINKED)
static const char* open_driver(struct driver* driver) {
    driver->init = qxdll_init;
    driver->move = qxdll_movePtz;
    driver->execute = qxdll_execute;
    driver->release = qxdll_release;
    return "the linked driver";
}
#else
/* The installed driver: DRIVER_DIR/DRIVER_FILE, both given when building. */
static const char* open_driver(struct driver* driver) {
    static const char path[] = DRIVER_DIR "/" DRIVER_FILE;
#if defined(_WIN32)
    HMODULE library = LoadLibraryA(path);
#define LOOK_UP(name) GetProcAddress(library, name)
#else
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#define LOOK_UP(name) dlsym(library, name)
#endif
    if (library == NULL) {
        fprintf(stderr, "consumer: cannot load %s\n", path);
        return NULL;
    }
    /* Function pointers from the loader's untyped address, as hosts do. */
    *(void**)&driver->init = (void*)LOOK_UP("qxdll_init");
    *(void**)&driver->move = (void*)LOOK_UP("qxdll_movePtz");
    *(void**)&driver->execute = (void*)LOOK_UP("qxdll_execute");
    *(void**)&driver->release = (void*)LOOK_UP("qxdll_release");
    if (!driver->init || !driver->move || !driver->execute || !driver->release) {
        fprintf(stderr, "consumer: %s lacks the driver's exports\n", path);
        return NULL;
    }
    return path;
}
#endif

#if defined(CONSUMER_ENTRY)
int CONSUMER_ENTRY(void) {
    struct driver driver;
    open_driver(&driver);
    return run_session(&driver);
}
#else
int main(void) {
    struct driver driver;
    const char* from = open_driver(&driver);
    int result;
    if (from == NULL) {
        return 1;
    }
    result = run_session(&driver);
    printf("consumer: built against driver %s, session from %s: %s\n", SPEED_DOME_VERSION_STRING,
           from, result == 0 ? "frames as expected" : "WRONG FRAMES");
    return result;
}
#endif
