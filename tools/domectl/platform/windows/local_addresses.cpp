// SPDX-License-Identifier: Apache-2.0
#include "platform/local_addresses.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <vector>

namespace domectl {

namespace {

// The addresses of one family, as the socket layer lists them.
void add_family(int family, std::vector<LocalAddress>& found) {
    // The socket is only a handle to put the query to; it is never bound or sent on. If the family
    // cannot be opened, nothing is added and no error is raised.
    const SOCKET probe = socket(family, SOCK_DGRAM, IPPROTO_UDP);
    if (probe == INVALID_SOCKET) {
        return;
    }
    // The list's pointers lead to socket addresses inside this same buffer, so it has to outlive
    // the loop. A list that does not fit makes the query fail, and the family adds nothing.
    std::vector<char> space(16 * 1024);
    DWORD size = 0;
    if (WSAIoctl(probe, SIO_ADDRESS_LIST_QUERY, nullptr, 0, space.data(),
                 static_cast<DWORD>(space.size()), &size, nullptr, nullptr) == 0) {
        const auto* list = reinterpret_cast<const SOCKET_ADDRESS_LIST*>(space.data());
        for (INT i = 0; i < list->iAddressCount; ++i) {
            const sockaddr* address = list->Address[i].lpSockaddr;
            char text[INET6_ADDRSTRLEN] = {};
            LocalAddress local;
            if (address->sa_family == AF_INET) {
                const auto* ip = reinterpret_cast<const sockaddr_in*>(address);
                inet_ntop(AF_INET, &ip->sin_addr, text, sizeof text);
                local.loopback = (ntohl(ip->sin_addr.s_addr) >> 24) == 127;
            } else if (address->sa_family == AF_INET6) {
                const auto* ip = reinterpret_cast<const sockaddr_in6*>(address);
                // A link-local address is usable only with its interface's scope, which inet_ntop
                // does not write.
                if (IN6_IS_ADDR_LINKLOCAL(&ip->sin6_addr)) {
                    continue;
                }
                inet_ntop(AF_INET6, &ip->sin6_addr, text, sizeof text);
                local.v6 = true;
                local.loopback = IN6_IS_ADDR_LOOPBACK(&ip->sin6_addr);
            } else {
                continue;
            }
            local.text = text;
            found.push_back(local);
        }
    }
    closesocket(probe);
}

}  // namespace

std::vector<LocalAddress> local_addresses() {
    // The list leaves out the loopback addresses, which are always there.
    std::vector<LocalAddress> found = {{"127.0.0.1", false, true}, {"::1", true, true}};
    WSADATA data;
    // Winsock must be started before add_family opens a socket; if that fails, the two loopback
    // entries are still returned.
    if (WSAStartup(MAKEWORD(2, 2), &data) == 0) {
        add_family(AF_INET, found);
        add_family(AF_INET6, found);
        WSACleanup();
    }
    return found;
}

}  // namespace domectl
