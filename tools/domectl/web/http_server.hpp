// SPDX-License-Identifier: Apache-2.0
#pragma once
// The sockets under the API: an event-driven HTTP/1.1 server (Boost.Beast
// over Boost.Asio), every request handed to a RequestHandler (WebApi), and the event streams
// written from the hub.
//
// What one client can take is bounded, whatever it sends or fails to read:
// - a request line of at most 8 KiB (414 beyond), a header of at most 8 KiB
//   all told (431), a body of at most 64 KiB as it arrives, chunked or not
//   (413); each refused as soon as the bound is passed, a foreign Host or
//   Origin before the body is read;
// - 5 s for a whole request, however slowly its bytes come, and 5 s of rest
//   between requests on a kept-alive connection;
// - at most 128 connections; a new one makes room by closing the one that
//   has waited longest for its request, so idle and slow clients never keep
//   out a stop;
// - at most 8 event streams (503 beyond); a stream whose reader falls 64 KiB
//   behind, or leaves a write unread for 10 s, is dropped.
// Requests are answered by a few workers of their own, so that a slow line
// never holds up the sockets.

#include <memory>

#include "web/event_hub.hpp"
#include "web/web_api.hpp"

namespace domectl::web {

class HttpServer {
  public:
    HttpServer(const RequestHandler& api, EventHub& hub);
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;
    ~HttpServer();

    // Binds to the address (host as in a URL, "[::1]" for IPv6), for this
    // process alone, and serves on threads of its own. Throws IoError when
    // the address cannot be had ("cannot listen on ADDR:PORT: in use").
    void start(const ServedAddress& address);
    // Drops every connection at once; returns when no request is being
    // answered any more.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace domectl::web
