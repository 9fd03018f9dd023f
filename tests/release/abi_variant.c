/* SPDX-License-Identifier: Apache-2.0 */
/* The driver's exports as stubs, built the way the driver is (its SONAME,
   its version node), in variants the ABI gate must tell apart:
   ABI_DROP_ICON leaves qxdll_getIcon out, ABI_WIDE_PAN takes pan as 64
   bits, ABI_EXTRA adds an export. */
#include <stdint.h>

#if defined(ABI_WIDE_PAN)
typedef int64_t pan_type;
#else
typedef int32_t pan_type;
#endif
typedef void (*SendFunction)(void *context, const uint8_t *frame, int32_t length);

const char *const *qxdll_getModelList(void *reserved) {
    (void)reserved;
    return 0;
}
const char *qxdll_getCapabilities(void *reserved) {
    (void)reserved;
    return 0;
}
#if !defined(ABI_DROP_ICON)
void *qxdll_getIcon(void *reserved1, int32_t reserved2, void *reserved3) {
    return reserved2 ? reserved1 : reserved3;
}
#endif
void *qxdll_init(void *context, void *host_value, const char *parameters, SendFunction send,
                 void *reserved) {
    return parameters && send ? context : (host_value ? host_value : reserved);
}
void qxdll_release(void *handle) { (void)handle; }
int32_t qxdll_movePtz(void *handle, pan_type pan, int32_t tilt, int32_t zoom) {
    return handle ? (int32_t)pan + tilt + zoom : 0;
}
int32_t qxdll_execute(void *handle, int32_t command, int32_t value) {
    return handle ? command + value : 0;
}
void qxdll_handleEvent(void *handle, const char *element_id, const char *action) {
    (void)handle, (void)element_id, (void)action;
}
#if defined(ABI_EXTRA)
int32_t qxdll_extra(void *handle) { return handle ? 1 : 0; }
#endif
