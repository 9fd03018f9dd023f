// SPDX-License-Identifier: Apache-2.0
#include "platform/standard_streams.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace domectl {

void open_missing_standard_streams() {
    const DWORD handles[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    std::FILE* const streams[3] = {stdin, stdout, stderr};
    for (int fd = 0; fd <= 2; ++fd) {
        // The C runtime's descriptor, which stdio and the driver's trace use:
        // -1 once closed, -2 when the process was started without the handle.
        if (_get_osfhandle(fd) < 0) {
            const int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
            if (opened >= 0 && opened != fd) {
                _dup2(opened, fd);
                _close(opened);
            }
#ifndef _UCRT
            // Started without the handle, msvcrt's stream is on no descriptor
            // at all, and freopen refuses such a stream under Wine: tie it to
            // the descriptor just opened.
            if (_fileno(streams[fd]) < 0 && _get_osfhandle(fd) >= 0) {
                streams[fd]->_file = fd;
                std::clearerr(streams[fd]);
            }
#endif
        }
        // And the process's standard handle, which the console code reads.
        const HANDLE handle = GetStdHandle(handles[fd]);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
            SetStdHandle(handles[fd], reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
        }
    }
}

}  // namespace domectl
