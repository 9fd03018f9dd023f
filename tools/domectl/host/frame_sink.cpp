// SPDX-License-Identifier: Apache-2.0
#include "host/frame_sink.hpp"

#include <cstdio>
#include <string>

#include "line/frame_describer.hpp"
#include "platform/standard_streams.hpp"

namespace domectl {

// Written into the C stream that std::cout and the driver's trace lines go
// through, so that all stay in order however standard output is buffered
// (the command chooses); a listing of millions of frames goes out without
// a stream insertion or an allocation per line. Not flushed here.
void PrintingSink::frame(std::span<const std::uint8_t> bytes, Priority /*priority*/) {
    constexpr std::size_t SHORT = 16;
    std::FILE* out = standard_output_stream();
    if (bytes.size() <= SHORT) {
        char text[frame_line_room(SHORT) + 1];
        char* end = put_frame_line(text, bytes);
        *end++ = '\n';
        std::fwrite(text, 1, static_cast<std::size_t>(end - text), out);
    } else {
        const std::string text = frame_line(bytes) + '\n';
        std::fwrite(text.data(), 1, text.size(), out);
    }
}

}  // namespace domectl
