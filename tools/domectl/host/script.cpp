// SPDX-License-Identifier: Apache-2.0
#include "host/script.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <utility>

#include "errors.hpp"
#include "host/addresses.hpp"
#include "host/nearest_word.hpp"

namespace domectl {

namespace {

// One row serves parsing, the usage message and the text of a request built in code. Arguments
// fill the array from the left, because argument i goes with numbers[i].
struct Grammar {
    std::string_view word;
    RequestKind kind;
    // The argument names, as shown in messages; empty for no argument.
    std::array<std::string_view, 3> arguments;
};

// The order shows in messages: it is that of the list of expected requests, and it settles ties in
// nearest_word, so "preset-d" is answered with "preset-a".
constexpr std::array<Grammar, 12> GRAMMAR = {{
    {"move", RequestKind::move, {"PAN", "TILT", "ZOOM"}},
    {"focus", RequestKind::focus, {"N"}},
    {"iris", RequestKind::iris, {"N"}},
    {"iris-sequence", RequestKind::iris_sequence, {"on|off"}},
    {"preset-a", RequestKind::preset_a, {"N"}},
    {"preset-b", RequestKind::preset_b, {"N"}},
    {"preset-c", RequestKind::preset_c, {"N"}},
    {"exec", RequestKind::exec, {"COMMAND", "VALUE"}},
    {"press", RequestKind::press, {"ID"}},
    {"release", RequestKind::release, {"ID"}},
    {"wait", RequestKind::wait, {"MS"}},
    {"address", RequestKind::address, {"N"}},
}};

// These are the same five characters parse_line_into skips to find a line's first word; the two
// sets have to agree.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The words of a line: the request's and its arguments', and how many
// there were in all, counted on beyond the room kept.
struct Words {
    // The request's word and the three arguments a Grammar can hold.
    static constexpr std::size_t ROOM = 4;
    std::array<std::string_view, ROOM> word;
    std::size_t count = 0;
};

// The words are views into line, so they can be used only while its characters live.
Words split_words(std::string_view line) {
    Words words;
    const char* next = line.data();
    const char* const end = next + line.size();
    while (next != end) {
        while (next != end && is_blank(*next)) {
            ++next;
        }
        // A word that starts with '#' starts a comment: "move 0 0 0 # stop".
        if (next != end && *next == '#') {
            break;
        }
        const char* const start = next;
        // A '#' further on in a word is part of that word; only one at its start opens a comment.
        while (next != end && !is_blank(*next)) {
            ++next;
        }
        // Blanks at the end of the line leave nothing between start and next, and that is not
        // counted as a word.
        if (next != start) {
            if (words.count < Words::ROOM) {
                words.word[words.count] = std::string_view(start, static_cast<std::size_t>(next - start));
            }
            // Words past the room are counted though not kept, so "move 1 2 3 4 5" can be reported
            // as having 5 arguments.
            ++words.count;
        }
    }
    return words;
}

std::string usage_of(const Grammar& grammar) {
    std::string usage(grammar.word);
    for (std::string_view argument : grammar.arguments) {
        if (!argument.empty()) {
            usage += ' ';
            usage += argument;
        }
    }
    return usage;
}

std::size_t argument_count(const Grammar& grammar) {
    std::size_t count = 0;
    for (std::string_view argument : grammar.arguments) {
        count += argument.empty() ? 0 : 1;
    }
    return count;
}

// The search result is used unchecked, so a kind passed here must have a row in GRAMMAR.
const Grammar& grammar_of(RequestKind kind) {
    return *std::find_if(GRAMMAR.begin(), GRAMMAR.end(),
                         [kind](const Grammar& grammar) { return grammar.kind == kind; });
}

// A decimal integer, optionally signed, within [low, high].
std::optional<std::string> parse_integer(std::string_view word, std::string_view name,
                                         std::int64_t low, std::int64_t high,
                                         std::int32_t& result) {
    std::string_view digits = word;
    // from_chars takes a minus sign but no plus, so a plus is dropped first. It stays in "+-5" and
    // in a lone "+", which are then refused as no integer.
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') {
        digits.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number past 64 bits is still read to its last digit, so it gets through here and receives
    // the range message below. "12x" stops early and is refused as no integer.
    if (end != digits.data() + digits.size() ||
        (error != std::errc() && error != std::errc::result_out_of_range)) {
        return "expected an integer for " + std::string(name) + ", got '" + shown(word) + "'";
    }
    // The error has to be tested beside the bounds: out of range, from_chars leaves value at 0,
    // which may lie within them.
    if (error == std::errc::result_out_of_range || value < low || value > high) {
        return std::string(name) + " must be from " + std::to_string(low) + " to " +
               std::to_string(high) + ", got " + shown(word);
    }
    // The cast keeps the value only if low and high themselves fit 32 bits, which is up to the
    // caller.
    result = static_cast<std::int32_t>(value);
    // No message means success, and result is written on this path alone.
    return std::nullopt;
}

}  // namespace

// Gives the line that would ask for the same request, with numbers in plain decimal: a move of
// -5000, 0, 0 reads "move -5000 0 0".
std::string request_text(const Request& request) {
    const Grammar& grammar = grammar_of(request.kind);
    std::string text(grammar.word);
    switch (request.kind) {
    case RequestKind::press:
    case RequestKind::release:
        text += ' ' + request.element;
        break;
    case RequestKind::iris_sequence:
        text += request.numbers[0] != 0 ? " on" : " off";
        break;
    default:
        for (std::size_t i = 0; i < argument_count(grammar); ++i) {
            text += ' ' + std::to_string(request.numbers[i]);
        }
        break;
    }
    return text;
}

std::string to_string(const ScriptError& error) {
    return "line " + std::to_string(error.line) + ": " + error.message;
}

// The text is made last, from the kind and numbers already set. Numbers the kind does not take are
// stored but do not show in it.
Request make_request(RequestKind kind, std::int32_t a, std::int32_t b, std::int32_t c) {
    Request made;
    made.kind = kind;
    made.numbers[0] = a;
    made.numbers[1] = b;
    made.numbers[2] = c;
    made.text = request_text(made);
    return made;
}

Request make_element_request(RequestKind kind, std::string element) {
    Request made;
    made.kind = kind;
    made.element = std::move(element);
    made.text = request_text(made);
    return made;
}

// Fills request when it returns LineKind::request and error when it returns LineKind::error. After
// an error request may be half written, so its contents count only on success. Without with_text,
// the text and element stay empty even for a good line, which is enough for a caller that only
// wants errors.
LineKind parse_line_into(std::string_view line, int line_number, bool cut, Request& request,
                         ScriptError& error, bool with_text) {
    auto fail = [&](std::string message) {
        error.line = line_number;
        error.message = std::move(message);
        return LineKind::error;
    };
    // A script saved by an editor that marks UTF-8 starts with its mark.
    if (line_number == 1 && line.starts_with("\xEF\xBB\xBF")) {
        line.remove_prefix(3);
    }
    // Comments are recognised before the length is judged, so an overlong comment line is no
    // error.
    const std::size_t first = line.find_first_not_of(" \t\r\v\f");
    if (first != std::string_view::npos && line[first] == '#') {
        return LineKind::blank;
    }
    // This stands before the splitting, so a cut line gives no request even when the part at hand
    // would read as one.
    if (cut) {
        return fail("longer than " + std::to_string(LINE_LIMIT) + " characters: '" + shown(line) +
                    "'");
    }
    const Words words = split_words(line);
    if (words.count == 0) {
        return LineKind::blank;
    }

    const Grammar* grammar = nullptr;
    for (const Grammar& candidate : GRAMMAR) {
        if (candidate.word == words.word[0]) {
            grammar = &candidate;
            break;
        }
    }
    // The list of known words is built only once a word has failed to match, which spares good
    // lines the work.
    if (grammar == nullptr) {
        std::string known;
        std::vector<std::string> words_known;
        for (const Grammar& candidate : GRAMMAR) {
            known += known.empty() ? "" : ", ";
            known += candidate.word;
            words_known.emplace_back(candidate.word);
        }
        if (const auto nearest = nearest_word(words.word[0], words_known)) {
            return fail("unknown request '" + shown(words.word[0]) + "'; did you mean " +
                        *nearest + "?");
        }
        return fail("unknown request '" + shown(words.word[0]) + "', expected one of " + known);
    }

    const std::size_t expected = argument_count(*grammar);
    // count is at least 1 here, so the subtraction cannot wrap. Past this check the words of all
    // expected arguments are known to be kept, and the code below indexes them freely.
    if (words.count - 1 != expected) {
        return fail("expected '" + usage_of(*grammar) + "', got " +
                    std::to_string(words.count - 1) + " argument" +
                    (words.count == 2 ? "" : "s"));
    }

    request.kind = grammar->kind;
    request.line = line_number;
    // The caller may pass the same request for line after line, as ScriptCheck does, so what the
    // last one left is cleared. "iris-sequence off" relies on the 0 set here.
    request.numbers[0] = request.numbers[1] = request.numbers[2] = 0;
    request.text.clear();
    request.element.clear();
    if (with_text) {
        // Joins the words with single spaces and without the comment: "move  0 0   0 # stop"
        // becomes "move 0 0 0".
        for (std::size_t i = 0; i < words.count; ++i) {
            if (i != 0) {
                request.text += ' ';
            }
            request.text += words.word[i];
        }
    }
    constexpr std::int64_t INT32_LOW = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t INT32_HIGH = std::numeric_limits<std::int32_t>::max();

    switch (grammar->kind) {
    case RequestKind::press:
    case RequestKind::release:
        if (with_text) {
            request.element = words.word[1];
        }
        break;
    case RequestKind::iris_sequence:
        if (words.word[1] == "on") {
            request.numbers[0] = 1;
        } else if (words.word[1] != "off") {
            return fail("expected 'iris-sequence on|off', got '" + shown(words.word[1]) + "'");
        }
        break;
    case RequestKind::wait:
        if (auto problem = parse_integer(words.word[1], "MS", 0, WAIT_LIMIT_MS, request.numbers[0])) {
            return fail("wait: " + *problem);
        }
        break;
    case RequestKind::address:
        if (auto address = parse_address(words.word[1])) {
            request.numbers[0] = *address;
        } else {
            return fail("address: " + address_expected(words.word[1]));
        }
        break;
    default:
        // Word 0 is the request itself, so argument i is word i + 1. The first bad argument ends
        // the line with its message.
        for (std::size_t i = 0; i < expected; ++i) {
            if (auto problem = parse_integer(words.word[i + 1], grammar->arguments[i], INT32_LOW,
                                             INT32_HIGH, request.numbers[i])) {
                return fail(std::string(grammar->word) + ": " + *problem);
            }
        }
        break;
    }
    return LineKind::request;
}

LineResult parse_line(std::string_view line, int line_number, bool cut) {
    Request request;
    ScriptError error;
    switch (parse_line_into(line, line_number, cut, request, error, true)) {
    case LineKind::request:
        return request;
    case LineKind::error:
        return error;
    case LineKind::blank:
        break;
    }
    return std::monostate{};
}

Script parse_script(std::string_view text) {
    Script script;
    LineSplitter lines;
    // An error does not end the reading: good requests and errors are gathered side by side, each
    // in line order. The same function serves feed and finish.
    auto take = [&script](std::string_view line, int number, bool cut) {
        LineResult result = parse_line(line, number, cut);
        if (auto* request = std::get_if<Request>(&result)) {
            script.requests.push_back(std::move(*request));
        } else if (auto* error = std::get_if<ScriptError>(&result)) {
            script.errors.push_back(std::move(*error));
        }
    };
    lines.feed(text, take);
    lines.finish(take);
    return script;
}

void ScriptCheck::check(std::string_view line, int number, bool cut) {
    // 0 means still checking; otherwise this is the line at which checking stopped, and later
    // lines are ignored.
    if (stopped_at_ != 0) {
        return;
    }
    ScriptError error;
    if (parse_line_into(line, number, cut, scratch_, error, false) == LineKind::error) {
        errors_.push_back(std::move(error));
        // One cut line is enough to stop; other errors add up to ERROR_LIMIT first.
        if (cut || errors_.size() == ERROR_LIMIT) {
            stopped_at_ = number;
        }
    }
}

bool ScriptCheck::feed(std::string_view bytes) {
    lines_.feed(bytes, [this](std::string_view line, int number, bool cut) {
        check(line, number, cut);
    });
    // False tells the caller that feeding more bytes will find no further errors.
    return stopped_at_ == 0;
}

void ScriptCheck::finish() {
    lines_.finish([this](std::string_view line, int number, bool cut) {
        check(line, number, cut);
    });
}

}  // namespace domectl
