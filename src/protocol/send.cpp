#include "protocol/send.hpp"

#include "protocol/frame.hpp"

namespace speed_dome {

namespace {
template <std::size_t N>
void hand_to_host(const DriverInstance& instance, const std::array<std::uint8_t, N>& frame) {
    // A host that gave no send function still gets a working instance.
    if (instance.send != nullptr) {
        instance.send(instance.context, frame.data(), static_cast<std::int32_t>(N));
    }
}
}  // namespace

void send_code(const DriverInstance& instance, Code code) noexcept {
    hand_to_host(instance, make_short_frame(instance.address, code));
}

void send_speed_frame(const DriverInstance& instance, Code direction, std::uint8_t speed) noexcept {
    hand_to_host(instance, make_speed_frame(instance.address, direction, speed));
}

}  // namespace speed_dome
