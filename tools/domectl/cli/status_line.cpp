// SPDX-License-Identifier: Apache-2.0
#include "cli/status_line.hpp"

#include <string_view>

#include "platform/console.hpp"

namespace domectl {

// Draws one status line over itself with a carriage return and the erase-to-end-of-line sequence,
// while ordinary lines scroll above it. shown_ says whether a status line is on the screen and
// text_ holds what was last drawn, cut to the width. line() erases first, so its text takes the
// status line's place, and the status line stays away until show() is called again. When live_ is
// false, show() only flushes, so shown_ stays false and erase() and finish() write no control
// sequences.
void StatusLine::line(const std::string& text) {
    erase();
    out_ << text << '\n';
    if (live_) {
        out_.flush();
    }
}

std::size_t StatusLine::width() const {
    if (!live_) {
        return 0;
    }
    // The last column stays free: a line that fills it wraps on some
    // terminals, and a wrapped line could not be redrawn in place.
    const int columns = terminal_columns();
    // 80 columns give 79. One column or fewer gives 0, which both forms of show() take as no
    // limit.
    return columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
}

void StatusLine::show(const std::string& text) {
    if (!live_) {
        out_.flush();
        return;
    }
    std::string fitted = text;
    const std::size_t limit = width();
    if (limit != 0 && fitted.size() > limit) {
        fitted.resize(limit);
    }
    if (shown_ && fitted == text_ && limit == width_) {
        out_.flush();
        return;
    }
    // A terminal narrowed under a status line wider than it now is rewraps
    // it (most do, tmux, VTE and Windows' console among them), leaving the
    // cursor on its last row: the rows above are taken off as well.
    if (shown_ && limit != 0 && limit != width_ && text_.size() > limit + 1) {
        out_ << "\r\x1b[" << (text_.size() - 1) / (limit + 1) << "A\x1b[J";
    }
    out_ << "\r\x1b[K" << fitted << std::flush;
    shown_ = true;
    text_ = fitted;
    width_ = limit;
}

void StatusLine::show(const std::string& fields, const std::string& kept) {
    static constexpr std::string_view SEPARATOR = " | ";
    const std::size_t limit = width();
    if (limit == 0 || fields.size() + SEPARATOR.size() + kept.size() <= limit) {
        show(fields + std::string(SEPARATOR) + kept);
    } else if (limit > kept.size() + SEPARATOR.size()) {
        // The branch condition keeps this subtraction above zero: a limit of 20 with 5 characters
        // kept leaves 20 - 5 - 3 = 12 for fields.
        show(fields.substr(0, limit - kept.size() - SEPARATOR.size()) + std::string(SEPARATOR) +
             kept);
    } else {
        show(kept);
    }
}

void StatusLine::erase() {
    if (shown_) {
        out_ << "\r\x1b[K" << std::flush;
        shown_ = false;
    }
}

void StatusLine::finish() {
    if (shown_) {
        out_ << '\n' << std::flush;
        shown_ = false;
    }
    out_.flush();
}

}  // namespace domectl
