// SPDX-License-Identifier: Apache-2.0
// A DLL with the faults the table checks are there to catch: a function
// left without C linkage (exported under its mangled name), one export too
// many, one missing, and the C++ runtime left to a DLL of its own.

#include <cstdint>

#define FAULTY_EXPORT __declspec(dllexport)

extern "C" {
FAULTY_EXPORT const char* const* qxdll_getModelList(void*) { return nullptr; }
FAULTY_EXPORT const char* qxdll_getCapabilities(void*) { return nullptr; }
FAULTY_EXPORT void* qxdll_getIcon(void*, std::int32_t, void*) { return nullptr; }
FAULTY_EXPORT void qxdll_release(void* handle) { delete static_cast<int*>(handle); }
FAULTY_EXPORT std::int32_t qxdll_movePtz(void*, std::int32_t, std::int32_t, std::int32_t) {
    return 0;
}
FAULTY_EXPORT std::int32_t qxdll_execute(void*, std::int32_t, std::int32_t) { return 0; }
FAULTY_EXPORT std::int32_t qxdll_getVersion() { return 1; }
}

FAULTY_EXPORT void* qxdll_init(void*, void*, const char*, void*, void*) { return new int(0); }
