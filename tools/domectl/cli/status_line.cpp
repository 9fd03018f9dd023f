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

void StatusLine::show(const std::string& text) {
    if (!live_ || (shown_ && text == text_)) {
        out_.flush();
        return;
    }
    std::string fitted = text;
    const int columns = terminal_columns();
    // A status line that wraps could not be redrawn in place.
    if (columns > 1 && fitted.size() >= static_cast<std::size_t>(columns)) {
        fitted.resize(static_cast<std::size_t>(columns - 1));
    }
    out_ << "\r\x1b[K" << fitted << std::flush;
    shown_ = true;
    text_ = text;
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
