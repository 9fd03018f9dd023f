// SPDX-License-Identifier: Apache-2.0
#pragma once
// The script language of `domectl run`: one host request per line.
//
//   move PAN TILT ZOOM      focus N         iris N       iris-sequence on|off
//   preset-a N              preset-b N      preset-c N   exec COMMAND VALUE
//   press ID                release ID      wait MS      address N
//
// Blank lines and lines whose first non-blank character is '#' are ignored,
// and so is a word that starts with '#' and the rest of its line ("move 0 0
// 0 # stop"). A UTF-8 byte order mark before the first line and CR LF line
// ends are taken as an editor saves them.
// A script is read line by line, never held whole.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
    // The dome the following requests go to.
    address,
};

struct Request {
    RequestKind kind = RequestKind::move;
    int line = 0;
    // The request as written, white space tidied: "preset-a 9".
    std::string text;
    // move: pan, tilt, zoom. focus, iris, preset-*: the value in numbers[0].
    // exec: command, value. iris-sequence: 1 for on, 0 for off. wait: ms.
    // address: the dome's address.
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

// A request made in code rather than read, its text as a script would
// write it: make_request(RequestKind::focus, 0) is "focus 0". Not for
// press and release, which carry an element id.
Request make_request(RequestKind kind, std::int32_t a = 0, std::int32_t b = 0, std::int32_t c = 0);

// press or release of a panel element, made in code: "press NORTH".
Request make_element_request(RequestKind kind, std::string element);

// No request needs a longer line; a longer one is refused unless it is a
// comment, and only this much of it is kept.
inline constexpr std::size_t LINE_LIMIT = 1000;

inline constexpr std::int32_t WAIT_LIMIT_MS = 3'600'000;

// One line. Blank and comment lines give std::monostate. cut: the line went
// on beyond LINE_LIMIT, and line holds its start only.
using LineResult = std::variant<std::monostate, Request, ScriptError>;
LineResult parse_line(std::string_view line, int line_number, bool cut = false);

// The same, into a request and an error kept from line to line, for
// scripts of millions of lines. Without with_text the request's text and
// element are left empty, for a reading that only checks.
enum class LineKind { blank, request, error };
LineKind parse_line_into(std::string_view line, int line_number, bool cut, Request& request,
                         ScriptError& error, bool with_text = true);

// Splits text that comes in pieces into lines, keeping at most LINE_LIMIT
// bytes of each; memory stays the same whatever the lines' length. A line
// that passes the limit is handed over cut at once, whatever follows it,
// and the rest of it is skipped.
class LineSplitter {
  public:
    // Calls line(text, number, cut) for each whole line in bytes.
    template <typename OnLine>
    void feed(std::string_view bytes, OnLine&& line);
    // The last line, when the text does not end with a newline.
    template <typename OnLine>
    void finish(OnLine&& line);
    // The lines handed over so far.
    int lines() const { return number_; }

  private:
    std::string line_;
    bool pending_ = false;
    // Inside the rest of a line handed over cut.
    bool skipping_ = false;
    int number_ = 0;
};

struct Script {
    std::vector<Request> requests;
    std::vector<ScriptError> errors;
};

// Every line is checked; a script with errors is not to be run at all.
Script parse_script(std::string_view text);

// The first reading of a script: each line checked and its mistakes kept,
// until ERROR_LIMIT of them or a line beyond LINE_LIMIT; there checking
// stops, as what follows is no script worth reading on.
class ScriptCheck {
  public:
    static constexpr std::size_t ERROR_LIMIT = 10;

    // False once checking has stopped. Bytes fed after that are only
    // counted in lines.
    bool feed(std::string_view bytes);
    void finish();
    const std::vector<ScriptError>& errors() const { return errors_; }
    // The line checking stopped at; 0 when it went to the end.
    int stopped_at() const { return stopped_at_; }
    // The lines after that one, in what was fed.
    int lines_after_stop() const { return lines_.lines() - stopped_at_; }

  private:
    void check(std::string_view line, int number, bool cut);

    LineSplitter lines_;
    std::vector<ScriptError> errors_;
    int stopped_at_ = 0;
    Request scratch_;
};

template <typename OnLine>
void LineSplitter::feed(std::string_view bytes, OnLine&& line) {
    const char* next = bytes.data();
    const char* const end = next + bytes.size();
    while (next != end) {
        const auto* newline =
            static_cast<const char*>(std::memchr(next, '\n', static_cast<std::size_t>(end - next)));
        const char* const stop = newline != nullptr ? newline : end;
        const char* const after = newline != nullptr ? newline + 1 : end;
        const std::string_view piece(next, static_cast<std::size_t>(stop - next));
        next = after;
        if (skipping_) {
            skipping_ = newline == nullptr;
        } else if (!pending_ && newline != nullptr && piece.size() <= LINE_LIMIT) {
            // A whole line in this piece: handed over where it lies.
            line(piece, ++number_, false);
        } else if (piece.size() > LINE_LIMIT - line_.size()) {
            line_.append(piece.substr(0, LINE_LIMIT - line_.size()));
            line(std::string_view(line_), ++number_, true);
            line_.clear();
            pending_ = false;
            skipping_ = newline == nullptr;
        } else {
            line_.append(piece);
            pending_ = newline == nullptr;
            if (!pending_) {
                line(std::string_view(line_), ++number_, false);
                line_.clear();
            }
        }
    }
}

template <typename OnLine>
void LineSplitter::finish(OnLine&& line) {
    if (pending_) {
        line(std::string_view(line_), ++number_, false);
        line_.clear();
        pending_ = false;
    }
    skipping_ = false;
}

}  // namespace domectl
