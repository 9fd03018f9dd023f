#include "protocol/speed.hpp"

#include <algorithm>

namespace speed_dome {

namespace {

// Both tables step evenly from their first entry, so the nearest entry is
// found by arithmetic; a table of any other shape would fail to compile here.
constexpr std::int64_t FIRST = PAN_SPEED_TABLE[0];
constexpr std::int64_t STEP = PAN_SPEED_TABLE[1] - PAN_SPEED_TABLE[0];

constexpr bool evenly_spaced(const SpeedTable& table) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i] != FIRST + STEP * static_cast<std::int64_t>(i)) {
            return false;
        }
    }
    return true;
}
static_assert(FIRST > 0 && STEP > 0 && STEP % 2 == 0, "midpoints between entries are whole");
static_assert(evenly_spaced(PAN_SPEED_TABLE) && evenly_spaced(TILT_SPEED_TABLE));

constexpr auto UFIRST = static_cast<std::uint32_t>(FIRST);
constexpr auto USTEP = static_cast<std::uint32_t>(STEP);
constexpr std::uint32_t HALF_STEP = USTEP / 2;

}  // namespace

std::uint8_t speed_index(const SpeedTable& /*table*/, std::int32_t demand) noexcept {
    // Negate in unsigned arithmetic, so INT32_MIN has its magnitude 2^31 like
    // any other demand.
    const auto raw = static_cast<std::uint32_t>(demand);
    const std::uint32_t m = demand < 0 ? 0U - raw : raw;
    // The nearest entry, a tie going to the higher index, is the number of
    // midpoints between neighbours that m reaches. Both tables hold the same
    // evenly spaced entries (checked above), whose i-th midpoint is
    // FIRST + STEP * i - STEP / 2, so counting them is one division, where a
    // search of the table takes up to six rounds of compares.
    if (m < UFIRST + HALF_STEP) {
        return 0;
    }
    const std::uint32_t reached = (m - UFIRST + HALF_STEP) / USTEP;
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(reached, SPEED_TABLE_SIZE - 1));
}

}  // namespace speed_dome
