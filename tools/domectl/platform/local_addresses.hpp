// SPDX-License-Identifier: Apache-2.0
#pragma once
// This machine's own IP addresses, from its network interfaces: what a
// client may name it by when a server listens on every address.

#include <string>
#include <vector>

namespace domectl {

struct LocalAddress {
    std::string text;  // "192.168.1.5", "2001:db8::5"
    bool v6 = false;
    bool loopback = false;
};

// The interfaces' addresses, loopback ones first; IPv6 link-local ones (a
// browser cannot name their zone) left out. Empty when the system does not
// tell.
std::vector<LocalAddress> local_addresses();

}  // namespace domectl
