// SPDX-License-Identifier: Apache-2.0
// The DLL's load-time entry. The driver keeps no module state, so there is
// nothing to set up or tear down: every reason succeeds.

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) {
    return TRUE;
}
