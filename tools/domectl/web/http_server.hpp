// SPDX-License-Identifier: Apache-2.0
#pragma once
// The sockets under the API: cpp-httplib's server, every request handed to
// WebApi, and the event stream written from the hub.

#include <memory>
#include <thread>

#include "web/event_hub.hpp"
#include "web/web_api.hpp"

namespace domectl::web {

class HttpServer {
  public:
    HttpServer(const WebApi& api, EventHub& hub);
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;
    ~HttpServer();

    // Binds to the address (host as in a URL, "[::1]" for IPv6) and serves
    // on a thread of its own. Throws IoError when the address cannot be had.
    void start(const ServedAddress& address);
    // Ends the event streams and the server; returns when it has stopped.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace domectl::web
