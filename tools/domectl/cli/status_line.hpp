// SPDX-License-Identifier: Apache-2.0
#pragma once
// A status line kept at the bottom of a terminal while ordinary lines scroll
// above it, as listen and interactive show them. Off a terminal only the
// ordinary lines are written.

#include <cstddef>
#include <ostream>
#include <string>

namespace domectl {

class StatusLine {
  public:
    StatusLine(std::ostream& out, bool live) : out_(out), live_(live) {}

    // How many characters a status line may have so that it never wraps;
    // 0 when that is not known (or nothing is drawn).
    std::size_t width() const;
    // An ordinary line, above the status line.
    void line(const std::string& text);
    // Redraws the status line when its text, cut to the width, or the width
    // itself changed (a resized terminal gets it cut anew); flushes in any case, so that
    // whoever reads our output sees each change as it happens.
    void show(const std::string& text);
    // The same, with kept at its end: when the whole does not fit, fields
    // are cut first, so that kept (a hint, the latest word) stays whole.
    void show(const std::string& fields, const std::string& kept);
    // Takes the status line off the screen, for output that is not ours.
    void erase();
    // Ends the status line as an ordinary line, so the shell starts afresh.
    void finish();

  private:
    std::ostream& out_;
    bool live_;
    bool shown_ = false;
    std::string text_;
    std::size_t width_ = 0;
};

}  // namespace domectl
