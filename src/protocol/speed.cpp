#include "protocol/speed.hpp"

namespace speed_dome {

std::uint8_t speed_index(const SpeedTable& table, std::int32_t demand) noexcept {
    // Widen before negating, so INT32_MIN has a magnitude like any other demand.
    const std::int64_t m = demand < 0 ? -static_cast<std::int64_t>(demand) : demand;
    constexpr std::size_t n = SPEED_TABLE_SIZE;

    std::size_t lo = 1;
    std::size_t hi = n;
    while (lo <= hi) {
        const std::size_t mid = (lo + hi) / 2;
        const std::int64_t here = table[mid];
        const std::int64_t below = table[mid - 1];
        if (m < here) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
        if (m == here) {
            return static_cast<std::uint8_t>(mid);
        }
        if (below <= m && m <= here) {
            return static_cast<std::uint8_t>(m - below < here - m ? mid - 1 : mid);
        }
        if (mid + 1 < n) {
            const std::int64_t above = table[mid + 1];
            if (here <= m && m <= above) {
                return static_cast<std::uint8_t>(m - here < above - m ? mid : mid + 1);
            }
        }
        if (mid == 1) {
            return 0;
        }
        if (mid == n - 1) {
            return static_cast<std::uint8_t>(n - 1);
        }
    }
    // Unreachable for an increasing table: one of the returns above ends the search.
    return static_cast<std::uint8_t>(n - 1);
}

}  // namespace speed_dome
