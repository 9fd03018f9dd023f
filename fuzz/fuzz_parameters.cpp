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

namespace {

struct Element {
    bool accepted = false;
    std::string name;
    std::string value;
    std::size_t length = 0;
};

[[noreturn]] void fail(const char* what, const std::string& text, std::size_t at) {
    std::fprintf(stderr, "parameter text: %s at offset %llu of %llu\n", what,
                 static_cast<unsigned long long>(at), static_cast<unsigned long long>(text.size()));
    std::abort();
}

Element with_sscanf(const char* text) {
    char name[65] = {};
    char value[65] = {};
    int consumed = -1;
    const int assigned = std::sscanf(
        text, "<parameter name = %*c%64[^'\"]%*c >%64[^<]</parameter>%n", name, value, &consumed);
    if (assigned != 2 || consumed < 0) {
        return {};
    }
    return {true, name, value, static_cast<std::size_t>(consumed)};
}

Element with_matcher(const char* text) {
    const auto match = speed_dome::match_parameter_element(text);
    if (!match) {
        return {};
    }
    return {true, std::string(match->name), std::string(match->value), match->length};
}

bool same(const Element& a, const Element& b) {
    return a.accepted == b.accepted &&
           (!a.accepted || (a.name == b.name && a.value == b.value && a.length == b.length));
}

// strtol's reading of a decimal, held to the 32-bit range.
std::int32_t strtol_saturated(const std::string& value) {
    const long long wide = std::strtoll(value.c_str(), nullptr, 10);
    return static_cast<std::int32_t>(std::clamp<long long>(
        wide, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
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
    std::vector<Element> walked;
    for (std::size_t at = text.find('<'); at != std::string::npos;) {
        const Element expected = with_sscanf(text.c_str() + at);
        if (!same(with_matcher(text.c_str() + at), expected)) {
            fail("matcher and sscanf differ", text, at);
        }
        if (expected.accepted) {
            walked.push_back(expected);
            at = text.find('<', at + expected.length);
        } else {
            at = text.find('<', at + 1);
        }
    }

    speed_dome::ParameterCursor cursor(text.c_str());
    std::size_t index = 0;
    while (cursor.next()) {
        const Element seen{true, std::string(cursor.element.name),
                           std::string(cursor.element.value), cursor.element.length};
        if (index >= walked.size() || !same(seen, walked[index])) {
            fail("cursor walks another element", text, index);
        }
        ++index;
    }
    if (index != walked.size() || cursor.position != nullptr) {
        fail("cursor stops early", text, index);
    }

    bool found = false;
    std::int32_t expected_address = 0;
    for (const Element& element : walked) {
        if (element.name == "address") {
            found = true;
            expected_address = strtol_saturated(element.value);
        }
    }
    for (const std::int32_t fallback : {1, std::numeric_limits<std::int32_t>::min()}) {
        if (speed_dome::read_address(text.c_str(), fallback) !=
            (found ? expected_address : fallback)) {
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
    const auto expected_byte =
        static_cast<std::uint8_t>(static_cast<std::uint32_t>(found ? expected_address : 1) & 0xFFU);
    if (frames_seen != 1 || last_address_byte != expected_byte) {
        fail("address byte on the line", text, 0);
    }
    return 0;
}
