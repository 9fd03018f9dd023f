// SPDX-License-Identifier: Apache-2.0
// A request body into each of the API's readers. A body is taken or
// refused with BadInput, nothing else; what is taken reads back the same
// once written out again as a client would write it.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "pieces.hpp"
#include "web/api_input.hpp"

namespace {

using namespace domectl::web;
using nlohmann::json;

void fail(const char* what) { fuzz::fail("api input", what); }

template <typename Read>
bool taken(Read read, std::string_view body) {
    try {
        read(body);
        return true;
    } catch (const BadInput&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);

    if (taken(read_move, body)) {
        const domectl::motion::Demand move = read_move(body);
        const domectl::motion::Demand again =
            read_move(json{{"pan", move.pan}, {"tilt", move.tilt}, {"zoom", move.zoom}}.dump());
        if (!(again == move)) {
            fail("a move reads back different");
        }
    }
    if (taken(read_execute, body)) {
        const ExecuteInput execute = read_execute(body);
        const ExecuteInput again =
            read_execute(json{{"command", execute.command}, {"value", execute.value}}.dump());
        if (again.command != execute.command || again.value != execute.value) {
            fail("an execute reads back different");
        }
    }
    if (taken(read_event, body)) {
        const EventInput event = read_event(body);
        // An id that is not UTF-8 cannot be written out as JSON text.
        json written{{"id", event.id}, {"action", event.press ? "press" : "release"}};
        std::string text;
        try {
            text = written.dump();
        } catch (const json::type_error&) {
            fail("an id taken that is not UTF-8");
        }
        const EventInput again = read_event(text);
        if (again.id != event.id || again.press != event.press) {
            fail("an event reads back different");
        }
    }
    return 0;
}
