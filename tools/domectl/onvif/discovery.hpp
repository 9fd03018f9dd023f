// SPDX-License-Identifier: Apache-2.0
#pragma once
// WS-Discovery (UDP, IPv4): a Probe for what this device is, sent to the
// multicast group 239.255.255.250 or to this machine's port directly, is
// answered with a ProbeMatch naming the device service's address and the
// scopes, sent back to the prober's address and port; Hello goes to the
// group at the start and Bye at the end.
//
// The multicast side keeps to the interface of the address served: a device
// listening on 127.0.0.1 joins the group, and announces itself, on the
// loopback interface alone; one on 0.0.0.0 on the system's default one.
// At most 50 answers a second go out, so that a flood of probes with a
// forged sender makes little traffic.

#include <memory>
#include <string>
#include <vector>

namespace domectl::onvif {

inline constexpr int DISCOVERY_PORT = 3702;

struct DiscoverySettings {
    // urn:uuid:..., the device's endpoint reference.
    std::string endpoint;
    std::vector<std::string> scopes;
    // The HTTP server's address as served ("127.0.0.1", "0.0.0.0") and port.
    std::string host;
    int http_port = 0;
    int port = DISCOVERY_PORT;
};

class Discovery {
  public:
    explicit Discovery(DiscoverySettings settings);
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;
    // stop(), if not yet.
    ~Discovery();

    // Binds, joins the group (a failure there is a warning: unicast probes
    // are still answered), sends Hello. Throws IoError when the port cannot
    // be had at all.
    void start();
    // Sends Bye and stops answering.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace domectl::onvif
