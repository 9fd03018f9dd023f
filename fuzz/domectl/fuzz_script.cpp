// SPDX-License-Identifier: Apache-2.0
// A script's text into the script reader. Lines split from pieces must be
// the lines split from the whole; the first reading (ScriptCheck), fed in
// pieces, must keep a prefix of the errors the full reading finds, all of
// them when it did not stop; and every request read must read back the
// same from its own text and from the text request_text() makes of it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "host/script.hpp"
#include "pieces.hpp"

namespace {

using namespace domectl;

void fail(const char* what) { fuzz::fail("script", what); }

std::string_view text_of(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

using Line = std::tuple<std::string, int, bool>;

template <typename Pieces>
std::vector<Line> split(const Pieces& pieces) {
    std::vector<Line> lines;
    LineSplitter splitter;
    const auto take = [&lines](std::string_view line, int number, bool cut) {
        if (line.size() > LINE_LIMIT) {
            fail("a line past the limit handed over");
        }
        lines.emplace_back(std::string(line), number, cut);
    };
    for (const auto piece : pieces) {
        splitter.feed(text_of(piece), take);
    }
    splitter.finish(take);
    return lines;
}

bool same_request(const Request& a, const Request& b) {
    return a.kind == b.kind && a.numbers[0] == b.numbers[0] && a.numbers[1] == b.numbers[1] &&
           a.numbers[2] == b.numbers[2] && a.element == b.element;
}

void reads_back(const Request& request, const std::string& text) {
    const LineResult again = parse_line(text, request.line);
    const auto* read = std::get_if<Request>(&again);
    if (read == nullptr || !same_request(*read, request)) {
        fail("a request does not read back from its text");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::span<const std::uint8_t> all[] = {bytes};
    const std::vector<Line> lines = split(all);
    if (split(fuzz::pieces(bytes)) != lines) {
        fail("lines split from pieces differ from the whole's");
    }

    const Script script = parse_script(text_of(bytes));
    for (const Request& request : script.requests) {
        reads_back(request, request.text);
        reads_back(request, request_text(request));
    }

    ScriptCheck check;
    for (const auto piece : fuzz::pieces(bytes)) {
        check.feed(text_of(piece));
    }
    check.finish();
    const std::vector<ScriptError>& kept = check.errors();
    if (kept.size() > ScriptCheck::ERROR_LIMIT || kept.size() > script.errors.size() ||
        !std::equal(kept.begin(), kept.end(), script.errors.begin())) {
        fail("the first reading's errors are not the full reading's");
    }
    if (check.stopped_at() == 0 && kept.size() != script.errors.size()) {
        fail("the first reading went to the end and missed errors");
    }
    return 0;
}
