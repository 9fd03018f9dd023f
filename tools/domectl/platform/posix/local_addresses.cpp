// SPDX-License-Identifier: Apache-2.0
#include "platform/local_addresses.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>

namespace domectl {

// Lists the IPv4 and IPv6 addresses of this host's interfaces as text, with the loopback ones
// first. When the system cannot be asked, the list comes back empty rather than as an error.
std::vector<LocalAddress> local_addresses() {
    std::vector<LocalAddress> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return found;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr) {
            continue;
        }
        char text[INET6_ADDRSTRLEN] = {};
        LocalAddress address;
        if (entry->ifa_addr->sa_family == AF_INET) {
            const auto* ip = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            inet_ntop(AF_INET, &ip->sin_addr, text, sizeof text);
            // The top byte in host order decides, so the whole 127 block counts: 0x7F000001
            // shifted right by 24 gives 127.
            address.loopback = (ntohl(ip->sin_addr.s_addr) >> 24) == 127;
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto* ip = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            // A link-local address is of use only together with its interface, which the text
            // would not carry.
            if (IN6_IS_ADDR_LINKLOCAL(&ip->sin6_addr)) {
                continue;
            }
            inet_ntop(AF_INET6, &ip->sin6_addr, text, sizeof text);
            address.v6 = true;
            address.loopback = IN6_IS_ADDR_LOOPBACK(&ip->sin6_addr);
        } else {
            continue;
        }
        address.text = text;
        found.push_back(address);
    }
    freeifaddrs(list);
    // Stable, so within each group the system's order stays.
    std::stable_partition(found.begin(), found.end(),
                          [](const LocalAddress& address) { return address.loopback; });
    return found;
}

}  // namespace domectl
