// SPDX-License-Identifier: Apache-2.0
#pragma once
// "did you mean ...?": the known word nearest a mistyped one, for options
// and script requests alike.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace domectl {

// The known word fewest edits away (a letter added, dropped, changed, or
// two neighbours swapped), when it is a near miss: at most one edit for
// every three characters typed. None otherwise, or when word is known.
std::optional<std::string> nearest_word(std::string_view word,
                                        const std::vector<std::string>& known);

}  // namespace domectl
