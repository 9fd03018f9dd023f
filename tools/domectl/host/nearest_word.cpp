// SPDX-License-Identifier: Apache-2.0
#include "host/nearest_word.hpp"

#include <algorithm>
#include <limits>

namespace domectl {

namespace {

// Optimal string alignment distance: "mvoe" is one swap from "move".
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // d[i][j] is the number of edits that turn the first i letters of a into the first j of b. The
    // whole table is kept because a swap looks two rows back.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> nearest_word(std::string_view word,
                                        const std::vector<std::string>& known) {
    // A word of a script line may be a long one; no near miss is.
    if (word.size() > 64) {
        return std::nullopt;
    }
    std::size_t best = std::numeric_limits<std::size_t>::max();
    const std::string* nearest = nullptr;
    for (const std::string& candidate : known) {
        const std::size_t distance = edit_distance(word, candidate);
        // On a tie the earlier word in known stays, since only a smaller distance replaces it.
        if (distance < best) {
            best = distance;
            nearest = &candidate;
        }
    }
    // nearest is null when known is empty. With "mvoe" one edit passes, as 3 is not more than 4; a
    // word of two letters gets no suggestion, as even one edit counts 3.
    if (nearest == nullptr || best == 0 || best * 3 > word.size()) {
        return std::nullopt;
    }
    return *nearest;
}

}  // namespace domectl
