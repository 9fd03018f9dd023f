// SPDX-License-Identifier: Apache-2.0
// Parameter text. At every "<" the element matcher must agree with the C
// library's formatted input on the pattern it replaces; the cursor must walk
// the same elements as a plain scan built on that formatted input; and the
// address an instance puts on the line must be the plain scan's. Any
// difference aborts.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "interface/parameters.hpp"
#include "sensormatic_speed_dome_ultra.h"
#include "support/sscanf_reference.hpp"

namespace {

using speed_dome::testing::ReferenceElement;

[[noreturn]] void fail(const char* what, const std::string& text, std::size_t at) {
    std::fprintf(stderr, "parameter text: %s at offset %llu of %llu\n", what,
                 static_cast<unsigned long long>(at), static_cast<unsigned long long>(text.size()));
    std::abort();
}

std::uint8_t last_address_byte = 0;
int frames_seen = 0;

void record(void* /*context*/, const std::uint8_t* frame, std::int32_t /*length*/) {
    last_address_byte = frame[0];
    ++frames_seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The host hands over a C string: it ends at the first NUL.
    const auto* chars = reinterpret_cast<const char*>(data);
    const std::string text(chars, std::find(chars, chars + size, '\0'));

    // The plain scan: try every "<"; an accepted element is skipped whole,
    // as the driver's cursor does, and the last "address" wins.
    std::vector<ReferenceElement> walked;
    speed_dome::testing::for_each_sscanf_element(
        text.c_str(), [&](const ReferenceElement& expected, std::size_t at) {
            if (speed_dome::testing::matcher_element(text.c_str() + at) != expected) {
                fail("matcher and sscanf differ", text, at);
            }
            if (expected.accepted) {
                walked.push_back(expected);
            }
        });

    speed_dome::ParameterCursor cursor(text.c_str());
    std::size_t index = 0;
    while (cursor.next()) {
        const ReferenceElement seen{true, std::string(cursor.element.name),
                                    std::string(cursor.element.value), cursor.element.length};
        if (index >= walked.size() || seen != walked[index]) {
            fail("cursor walks another element", text, index);
        }
        ++index;
    }
    if (index != walked.size() || cursor.position != nullptr) {
        fail("cursor stops early", text, index);
    }

    for (const std::int32_t fallback : {1, std::numeric_limits<std::int32_t>::min()}) {
        if (speed_dome::read_address(text.c_str(), fallback) !=
            speed_dome::testing::sscanf_read_address(text.c_str(), fallback)) {
            fail("address differs", text, 0);
        }
    }

    // And on the line: the low byte of that address leads the instance's frames.
    void* dome = qxdll_init(nullptr, nullptr, text.c_str(), &record, nullptr);
    if (dome == nullptr) {
        fail("no instance", text, 0);
    }
    frames_seen = 0;
    qxdll_execute(dome, 19, 1);
    qxdll_release(dome);
    const auto expected_byte = static_cast<std::uint8_t>(
        static_cast<std::uint32_t>(speed_dome::testing::sscanf_read_address(text.c_str(), 1)) &
        0xFFU);
    if (frames_seen != 1 || last_address_byte != expected_byte) {
        fail("address byte on the line", text, 0);
    }
    return 0;
}
