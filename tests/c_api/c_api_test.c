/* SPDX-License-Identifier: Apache-2.0 */
/* The public header compiles as C, and a C host can call every function. */

#include <stdio.h>
#include <string.h>

#include "sensormatic_speed_dome_ultra.h"

/* Drives the library from plain C through one instance and compares the frames it sends with
   literal bytes. The address of a struct capture goes to qxdll_init as the context and comes back
   in record(), which keeps a frame count and the latest frame. Checks that count frames first set
   the counter to zero. A failed check is reported and tallied but does not stop the run, and the
   tally decides the exit status. */
struct capture {
    int frames;
    uint8_t last[5];
    int32_t last_length;
};

/* The length must not exceed the five bytes of last, which is the size of a speed frame; short
   frames have three. */
static void record(void* context, const uint8_t* frame, int32_t length) {
    struct capture* capture = (struct capture*)context;
    capture->frames++;
    capture->last_length = length;
    memcpy(capture->last, frame, (size_t)length);
}

static int failures = 0;

static void check(int condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "FAILED: %s\n", what);
        failures++;
    }
}

/* The header's names stand for the numbers and words hosts already send. */
static void check_names(void) {
    /* Literal numbers on the right, so a changed value in the header fails here instead of
       reaching hosts. */
    static const struct {
        int32_t name;
        int32_t number;
    } numbers[] = {
        {SPEED_DOME_COMMAND_FOCUS, 19},
        {SPEED_DOME_COMMAND_IRIS, 20},
        {SPEED_DOME_COMMAND_IRIS_SEQUENCE_OFF, 32},
        {SPEED_DOME_COMMAND_IRIS_SEQUENCE_ON, 33},
        {SPEED_DOME_COMMAND_PRESET_A, 102},
        {SPEED_DOME_COMMAND_PRESET_B, 103},
        {SPEED_DOME_COMMAND_PRESET_C, 104},
        {SPEED_DOME_RESULT_OK, 0},
        {SPEED_DOME_RESULT_UNKNOWN_COMMAND, -1},
        {SPEED_DOME_RESULT_PRESET_OUT_OF_RANGE, -2},
    };
    static const char* const words[][2] = {
        {SPEED_DOME_ELEMENT_OPEN_CLOSE_MENU, "OPEN_CLOSE_MENU"},
        {SPEED_DOME_ELEMENT_OK, "OK"},
        {SPEED_DOME_ELEMENT_NORTH, "NORTH"},
        {SPEED_DOME_ELEMENT_SOUTH, "SOUTH"},
        {SPEED_DOME_ELEMENT_WEST, "WEST"},
        {SPEED_DOME_ELEMENT_EAST, "EAST"},
        {SPEED_DOME_ELEMENT_TOGGLE, "TOGGLE"},
        {SPEED_DOME_ACTION_PRESS, "press"},
        {SPEED_DOME_ACTION_RELEASE, "release"},
    };
    size_t i;
    for (i = 0; i < sizeof numbers / sizeof numbers[0]; ++i) {
        check(numbers[i].name == numbers[i].number, "a command or result number");
    }
    for (i = 0; i < sizeof words / sizeof words[0]; ++i) {
        check(strcmp(words[i][0], words[i][1]) == 0, words[i][1]);
    }
}

int main(void) {
    struct capture capture = {0, {0}, 0};
    const char* const* models = qxdll_getModelList(NULL);
    void* dome;
    /* The demand -5000 has magnitude 5000, entry 49 of the speed table, hence 0x31. The last byte
       brings the sum to a multiple of 256: 0x01 + 0xC0 + 0x81 + 0x31 + 0x8D = 0x200. */
    static const uint8_t pan_west_49[5] = {0x01, 0xC0, 0x81, 0x31, 0x8D};
    static const uint8_t preset_7[3] = {0x01, 0xBE, 0x41};

    /* The null test must come first, because the later operands read the array. Two names are
       followed by a NULL that ends the list. */
    check(models != NULL && strcmp(models[0], "Sensormatic SpeedDome Ultra") == 0 &&
              models[2] == NULL,
          "model list");
    check(strlen(qxdll_getCapabilities(NULL)) == 737, "capabilities length");
    check(qxdll_getIcon(NULL, 0, NULL) == NULL, "no icon");

    dome =
        qxdll_init(&capture, NULL, "<p><parameter name='address'>1</parameter></p>", record, NULL);
    check(dome != NULL, "init");
    check(capture.frames == 0, "init sends nothing");

    /* The first idle move on a new instance sends stop frames, so it is made here and its frames
       are dropped from the count. */
    qxdll_movePtz(dome, 0, 0, 0);
    capture.frames = 0;
    check(qxdll_movePtz(dome, -5000, 0, 0) == 0, "movePtz result");
    check(capture.frames == 1 && capture.last_length == 5 &&
              memcmp(capture.last, pan_west_49, 5) == 0,
          "pan west frame");

    /* Preset 7 is the highest that command 102 accepts; 8 gives -2. */
    check(qxdll_execute(dome, 102, 7) == 0, "preset 7");
    check(capture.last_length == 3 && memcmp(capture.last, preset_7, 3) == 0, "preset 7 frame");
    check(qxdll_execute(dome, 102, 8) == -2, "preset out of range");
    check(qxdll_execute(dome, 5, 0) == -1, "unknown command");

    capture.frames = 0;
    qxdll_handleEvent(dome, "WEST", "press");
    /* In a short frame the code follows the address, at index 1; in the speed frame above, 0x81
       stands at index 2. */
    check(capture.frames == 1 && capture.last[1] == 0x81, "WEST press");

    qxdll_release(dome);
    qxdll_release(NULL);
    check_names();

    if (failures == 0) {
        printf("c_api_test: all checks passed\n");
    }
    /* Nonzero on any failure, so a test runner sees it without reading the output. */
    return failures == 0 ? 0 : 1;
}
