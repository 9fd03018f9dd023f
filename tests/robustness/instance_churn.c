/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Creates, drives and releases a number of instances (the argument, 1000 by
 * default) through the library, checking what each sends. Under valgrind the
 * heap summary counts allocations: a run with N instances must show exactly
 * N more than a run with none, and as many frees as allocations.
 */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sensormatic_speed_dome_ultra.h"

struct capture {
    int frames;
    uint8_t first[5];
    int32_t first_length;
};

static void record(void* context, const uint8_t* frame, int32_t length) {
    struct capture* capture = (struct capture*)context;
    if (capture->frames == 0 && length <= 5) {
        memcpy(capture->first, frame, (size_t)length);
        capture->first_length = length;
    }
    capture->frames++;
}

int main(int argc, char** argv) {
    static const uint8_t tilt_stop_7[3] = {0x07, 0x86, 0x73};
    const long count = argc > 1 ? strtol(argv[1], NULL, 10) : 1000;
    long i;
    long failures = 0;

    /* Printed in every run, so stdout's own buffer is in every heap summary. */
    printf("instances: %ld\n", count);
    for (i = 0; i < count; ++i) {
        struct capture capture = {0, {0}, 0};
        void* dome = qxdll_init(&capture, NULL, "<p><parameter name='address'>7</parameter></p>",
                                record, NULL);
        if (dome == NULL) {
            fprintf(stderr, "no instance %ld\n", i);
            return 1;
        }
        /* Tilt stop and a pan speed frame, a pan stop, three iris codes, a
           preset, the menu key sequence on its second press: 10 frames. */
        qxdll_movePtz(dome, -5000, 0, 0);
        qxdll_movePtz(dome, 0, 0, 0);
        qxdll_execute(dome, 33, 0);
        qxdll_execute(dome, 102, 7);
        qxdll_handleEvent(dome, "OPEN_CLOSE_MENU", "press");
        qxdll_handleEvent(dome, "OPEN_CLOSE_MENU", "press");
        qxdll_release(dome);
        if (capture.frames != 10 || capture.first_length != 3 ||
            memcmp(capture.first, tilt_stop_7, 3) != 0) {
            failures++;
        }
    }
    if (failures != 0) {
        fprintf(stderr, "%ld of %ld instances sent other frames\n", failures, count);
        return 1;
    }
    return 0;
}
