#pragma once
// The script language of `domectl run`: one host request per line.
//
//   move PAN TILT ZOOM      focus N         iris N       iris-sequence on|off
//   preset-a N              preset-b N      preset-c N   exec COMMAND VALUE
//   press ID                release ID      wait MS
//
// Blank lines and lines whose first non-blank character is '#' are ignored.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace domectl {

enum class RequestKind {
    move,
    focus,
    iris,
    iris_sequence,
    preset_a,
    preset_b,
    preset_c,
    exec,
    press,
    release,
    wait,
};

struct Request {
    RequestKind kind = RequestKind::move;
    int line = 0;
    // The request as written, white space tidied: "preset-a 9".
    std::string text;
    // move: pan, tilt, zoom. focus, iris, preset-*: the value in numbers[0].
    // exec: command, value. iris-sequence: 1 for on, 0 for off. wait: ms.
    std::int32_t numbers[3] = {0, 0, 0};
    // press and release: the panel element id.
    std::string element;

    bool operator==(const Request&) const = default;
};

// The text a script holds for the request's kind and arguments, with its
// numbers in plain decimal: "move -5000 0 0", "iris-sequence on", "press OK".
// For requests a host makes without a script.
std::string request_text(const Request& request);

struct ScriptError {
    int line = 0;
    // What was expected, without the line number.
    std::string message;

    bool operator==(const ScriptError&) const = default;
};

// "line 4: ..."
std::string to_string(const ScriptError& error);

inline constexpr std::int32_t WAIT_LIMIT_MS = 3'600'000;

// One line. Blank and comment lines give std::monostate.
using LineResult = std::variant<std::monostate, Request, ScriptError>;
LineResult parse_line(std::string_view line, int line_number);

struct Script {
    std::vector<Request> requests;
    std::vector<ScriptError> errors;
};

// Every line is checked; a script with errors is not to be run at all.
Script parse_script(std::string_view text);

}  // namespace domectl
