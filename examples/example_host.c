/* SPDX-License-Identifier: Apache-2.0 */
/* A small host: loads the driver by path, as a video application does, and
 * prints the frames of a short session in hex. */

#include <dlfcn.h>
#include <stdio.h>

#include "sensormatic_speed_dome_ultra.h"

static void print_frame(void* context, const uint8_t* frame, int32_t length) {
    int32_t i;
    (void)context;
    for (i = 0; i < length; ++i) {
        printf(i == 0 ? "%02X" : " %02X", frame[i]);
    }
    printf("\n");
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "./libsensormatic_speed_dome_ultra.so";
    void* library = dlopen(path, RTLD_NOW);
    void* (*init)(void*, void*, const char*, SendFunction, void*);
    int32_t (*move)(void*, int32_t, int32_t, int32_t);
    int32_t (*execute)(void*, int32_t, int32_t);
    void (*release)(void*);
    void* dome;

    if (library == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    *(void**)&init = dlsym(library, "qxdll_init");
    *(void**)&move = dlsym(library, "qxdll_movePtz");
    *(void**)&execute = dlsym(library, "qxdll_execute");
    *(void**)&release = dlsym(library, "qxdll_release");
    if (!init || !move || !execute || !release) {
        fprintf(stderr, "%s lacks the driver's exports\n", path);
        return 1;
    }

    dome = init(NULL, NULL, "<parameters><parameter name='address'>1</parameter></parameters>",
                print_frame, NULL);
    move(dome, 0, 0, 0);                           /* stops both axes */
    move(dome, -5000, 0, 0);                       /* pan west at speed 49 */
    move(dome, 0, 0, 0);                           /* pan stop */
    execute(dome, SPEED_DOME_COMMAND_PRESET_A, 3); /* preset 3 of table A */
    release(dome);
    dlclose(library);
    return 0;
}
