// SPDX-License-Identifier: Apache-2.0
#include "cli/status_line.hpp"

#include "platform/console.hpp"

namespace domectl {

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
    return columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
}

void StatusLine::show(const std::string& text) {
    if (!live_) {
        out_.flush();
        return;
    }
    std::string fitted = text;
    if (const std::size_t limit = width(); limit != 0 && fitted.size() > limit) {
        fitted.resize(limit);
    }
    if (shown_ && fitted == text_) {
        out_.flush();
        return;
    }
    out_ << "\r\x1b[K" << fitted << std::flush;
    shown_ = true;
    text_ = fitted;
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
