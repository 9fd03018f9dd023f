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

namespace domectl {

namespace {

struct Grammar {
    std::string_view word;
    RequestKind kind;
    // The argument names, as shown in messages; empty for no argument.
    std::array<std::string_view, 3> arguments;
};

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

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && !is_blank(line[i])) {
            ++i;
        }
        if (i > start) {
            words.push_back(line.substr(start, i - start));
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

const Grammar& grammar_of(RequestKind kind) {
    return *std::find_if(GRAMMAR.begin(), GRAMMAR.end(),
                         [kind](const Grammar& grammar) { return grammar.kind == kind; });
}

// A decimal integer, optionally signed, within [low, high].
std::optional<std::string> parse_integer(std::string_view word, std::string_view name,
                                         std::int64_t low, std::int64_t high,
                                         std::int32_t& result) {
    std::string_view digits = word;
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') {
        digits.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (end != digits.data() + digits.size() ||
        (error != std::errc() && error != std::errc::result_out_of_range)) {
        return "expected an integer for " + std::string(name) + ", got '" + shown(word) + "'";
    }
    if (error == std::errc::result_out_of_range || value < low || value > high) {
        return std::string(name) + " must be from " + std::to_string(low) + " to " +
               std::to_string(high) + ", got " + shown(word);
    }
    result = static_cast<std::int32_t>(value);
    return std::nullopt;
}

}  // namespace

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

LineResult parse_line(std::string_view line, int line_number, bool cut) {
    auto fail = [line_number](std::string message) -> LineResult {
        return ScriptError{line_number, std::move(message)};
    };
    const std::size_t first = line.find_first_not_of(" \t\r\v\f");
    if (first != std::string_view::npos && line[first] == '#') {
        return std::monostate{};
    }
    if (cut) {
        return fail("longer than " + std::to_string(LINE_LIMIT) + " characters: '" + shown(line) +
                    "'");
    }
    const std::vector<std::string_view> words = split_words(line);
    if (words.empty()) {
        return std::monostate{};
    }

    const Grammar* grammar = nullptr;
    for (const Grammar& candidate : GRAMMAR) {
        if (candidate.word == words.front()) {
            grammar = &candidate;
        }
    }
    if (grammar == nullptr) {
        std::string known;
        for (const Grammar& candidate : GRAMMAR) {
            known += known.empty() ? "" : ", ";
            known += candidate.word;
        }
        return fail("unknown request '" + shown(words.front()) + "', expected one of " + known);
    }

    const std::size_t expected = argument_count(*grammar);
    if (words.size() - 1 != expected) {
        return fail("expected '" + usage_of(*grammar) + "', got " +
                    std::to_string(words.size() - 1) + " argument" +
                    (words.size() == 2 ? "" : "s"));
    }

    Request request;
    request.kind = grammar->kind;
    request.line = line_number;
    for (std::string_view word : words) {
        request.text += request.text.empty() ? "" : " ";
        request.text += word;
    }
    constexpr std::int64_t INT32_LOW = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t INT32_HIGH = std::numeric_limits<std::int32_t>::max();

    switch (grammar->kind) {
    case RequestKind::press:
    case RequestKind::release:
        request.element = std::string(words[1]);
        break;
    case RequestKind::iris_sequence:
        if (words[1] == "on") {
            request.numbers[0] = 1;
        } else if (words[1] != "off") {
            return fail("expected 'iris-sequence on|off', got '" + shown(words[1]) + "'");
        }
        break;
    case RequestKind::wait:
        if (auto error = parse_integer(words[1], "MS", 0, WAIT_LIMIT_MS, request.numbers[0])) {
            return fail("wait: " + *error);
        }
        break;
    case RequestKind::address:
        if (auto address = parse_address(words[1])) {
            request.numbers[0] = *address;
        } else {
            return fail("address: " + address_expected(words[1]));
        }
        break;
    default:
        for (std::size_t i = 0; i < expected; ++i) {
            if (auto error = parse_integer(words[i + 1], grammar->arguments[i], INT32_LOW,
                                           INT32_HIGH, request.numbers[i])) {
                return fail(std::string(grammar->word) + ": " + *error);
            }
        }
        break;
    }
    return request;
}

Script parse_script(std::string_view text) {
    Script script;
    LineSplitter lines;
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
    if (stopped_at_ != 0) {
        return;
    }
    LineResult result = parse_line(line, number, cut);
    if (auto* error = std::get_if<ScriptError>(&result)) {
        errors_.push_back(std::move(*error));
        if (cut || errors_.size() == ERROR_LIMIT) {
            stopped_at_ = number;
        }
    }
}

bool ScriptCheck::feed(std::string_view bytes) {
    lines_.feed(bytes, [this](std::string_view line, int number, bool cut) {
        check(line, number, cut);
    });
    return stopped_at_ == 0;
}

void ScriptCheck::finish() {
    lines_.finish([this](std::string_view line, int number, bool cut) {
        check(line, number, cut);
    });
}

}  // namespace domectl
