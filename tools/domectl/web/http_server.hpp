// SPDX-License-Identifier: Apache-2.0
#pragma once
// The sockets under the API: an event-driven HTTP/1.1 server (Boost.Asio,
// with Boost.Beast's parser), every request handed to a RequestHandler
// (WebApi, or domectl onvif's device), and the event streams written from
// the hub.
//
// What one client can take is bounded, whatever it sends or fails to read:
// - a request line of at most 8 KiB, its CRLF included (414 beyond), header
//   fields of at most 8 KiB after it, up to the empty line that ends them
//   (431), a body of at most 64 KiB as it arrives, chunked or not (413);
//   each refused as soon as the bound is passed, a foreign Host or Origin
//   before the body is read;
// - 5 s for a whole request, counted from the connection's start or the end
//   of the last answer, however slowly its bytes come; 5 s to write an
//   answer. One timer per connection keeps both.
// - at most 128 connections, whatever each is doing; a new one makes room
//   by giving up the one that has waited longest, for its request or for
//   its answer to be read, so idle, slow and unread clients never keep out
//   a stop;
// - at most 8 event streams (503 beyond); a stream whose reader falls more
//   than 64 KiB behind is dropped at once, and one that leaves a write
//   unread for 10 s too.
// What may wait (a dome's request, for the bench's lock or the line) is
// answered by a few workers of their own, so that a slow line never holds
// up the sockets; what needs no wait (the page, the kept descriptions,
// refusals, a held move's renewal) on the I/O thread, without a hand-off.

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
