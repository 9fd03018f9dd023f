// SPDX-License-Identifier: Apache-2.0
#include "platform/output_capture.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "errors.hpp"

namespace domectl {

namespace {

// The driver DLL and domectl.exe share the C runtime (msvcrt.dll), so its
// descriptor 1 is the driver's stdout too.
class PipeCapture final : public OutputCapture {
  public:
    PipeCapture() {
        int ends[2];
        if (_pipe(ends, 65536, _O_BINARY | _O_NOINHERIT) != 0) {
            throw IoError("cannot capture standard output");
        }
        read_end_ = ends[0];
        std::fflush(stdout);
        saved_ = _dup(1);
        if (saved_ < 0 || _dup2(ends[1], 1) != 0) {
            _close(ends[0]);
            _close(ends[1]);
            throw IoError("cannot capture standard output");
        }
        _close(ends[1]);
        // Binary: the trace lines' own "\n", not the text mode's CR LF.
        _setmode(1, _O_BINARY);
    }

    ~PipeCapture() override {
        std::fflush(stdout);
        _dup2(saved_, 1);
        _close(saved_);
        _close(read_end_);
    }

    std::string take() override {
        std::fflush(stdout);
        std::string text;
        const auto pipe = reinterpret_cast<HANDLE>(_get_osfhandle(read_end_));
        DWORD waiting = 0;
        char buffer[4096];
        // Reads only what is there: a read of an empty pipe would block.
        while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
            const unsigned want = waiting < sizeof buffer ? waiting : sizeof buffer;
            const int count = _read(read_end_, buffer, want);
            if (count <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(count));
        }
        return text;
    }

  private:
    int read_end_ = -1;
    int saved_ = -1;
};

}  // namespace

std::unique_ptr<OutputCapture> capture_standard_output() { return std::make_unique<PipeCapture>(); }

}  // namespace domectl
