// SPDX-License-Identifier: Apache-2.0
#pragma once
// The bench's HTTP API, apart from the sockets: a request in, the answer
// out. Every request is checked against the address served first, so that a
// page from another site (or a DNS name rebound to this machine) cannot
// steer a dome.
//
//   GET  /                     the page (and /page.js, /gamepad.js, /page.css,
//                              /favicon.ico), gzipped for a client that takes it
//   GET  /api/driver           models, capabilities, the domes offered, each
//                              line with its domes and its state
//   GET  /api/keys             the key table the page follows, as interactive does
//   POST /api/domes/N/move     {"pan":P,"tilt":T,"zoom":Z}, held while renewed
//   POST /api/domes/N/execute  {"command":C,"value":V} -> {"result":R}; focus and
//                              iris driving (19, 20) held while renewed
//
// A request that would put more on a busy line (over a second of frames
// waiting) is answered 503 with Retry-After; a stop never is.
//   POST /api/domes/N/event    {"id":"NORTH","action":"press"}
//   POST /api/domes/N/take     {}: this hand steers the dome from now on
//   POST /api/mapping/check    a joystick mapping file -> {"mapping":...}, or 400
//   GET  /api/events           the live line, as Server-Sent Events
//
// One hand steers a dome at a time (web/steering.hpp): another's request
// that would move it is answered 409, and nothing is sent.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/addresses.hpp"
#include "host/driver_library.hpp"
#include "web/bench.hpp"
#include "web/bench_lines.hpp"
#include "web/steering.hpp"

namespace domectl::web {

// Where the server listens, as a URL names it: "127.0.0.1", "[::1]".
struct ServedAddress {
    std::string host;
    int port = 0;

    // "127.0.0.1:8485"
    std::string authority() const;
    bool loopback() const;
    bool wildcard() const;

    // For a wildcard address: this machine's own addresses, as a URL names
    // them ("192.168.1.5", "[fe80::1]"), which a Host header may name.
    std::vector<std::string> own_hosts;
};

// "ADDR:PORT" with ADDR an IPv4 address or a bracketed IPv6 one, PORT 1 to
// 65535; none for anything else (a name among them).
std::optional<ServedAddress> parse_served_address(std::string_view text);

struct ApiRequest {
    std::string method;
    std::string path;  // without the query
    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::optional<std::string> content_type;
    std::optional<std::string> authorization;
    // X-Domectl-Hand: who asks ("TOKEN keys and buttons"), see hand_of.
    std::optional<std::string> hand;
    bool gzip = false;  // the client takes a gzip-encoded body
    std::string body;
};

struct ApiReply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // The caller streams the events instead of a body.
    bool event_stream = false;
};

// What answers the server's requests: the bench's API, or another protocol
// served through the same bounded sockets (domectl onvif).
class RequestHandler {
  public:
    virtual ~RequestHandler() = default;
    virtual ApiReply handle(const ApiRequest& request) const = 0;
    // The answer when it needs no wait, given on the I/O thread; none sends
    // the request to handle() on a worker.
    virtual std::optional<ApiReply> answer_at_once(const ApiRequest& /*request*/) const {
        return std::nullopt;
    }
    // Decided from the headers alone, before the body is read.
    virtual std::optional<ApiReply> refusal(const ApiRequest& request) const = 0;
};

class WebApi final : public RequestHandler {
  public:
    // Each dome's requests go to the bench of its line.
    WebApi(ServedAddress served, const DriverLibrary& driver,
           const CapabilitiesDocument& capabilities, BenchLines& lines);

    ApiReply handle(const ApiRequest& request) const override;
    // The answer when it needs no wait (on the line, the bench's lock): the
    // page, what is kept, refusals, the renewal of a held move. None when
    // handle() must answer it.
    std::optional<ApiReply> answer_at_once(const ApiRequest& request) const override;
    // The refusal of a request from another host or site, decided from its
    // headers alone: a server asks before it reads the body.
    std::optional<ApiReply> refusal(const ApiRequest& request) const override;

  private:
    bool host_allowed(const std::optional<std::string>& host) const;
    ApiReply dome_request(const ApiRequest& request, const std::string& address,
                          const std::string& verb) const;

    ApiReply steered_request(const ApiRequest& request, DomeAddress address,
                             const std::string& verb) const;
    // Publishes who holds the dome when that is not what was said last.
    void publish_holder(DomeAddress address) const;
    // /api/driver: the description, and every line's state as it is now.
    std::string driver_answer() const;

    ServedAddress served_;
    std::string driver_body_;
    std::string keys_body_;
    BenchLines& lines_;
    // Who steers each dome, checked and recorded with the request acted on
    // in between: two hands cannot both pass.
    mutable std::mutex steering_mutex_;
    mutable Steering steering_;
    // Who the events last said holds each dome.
    mutable std::map<DomeAddress, std::optional<Hand>> holders_said_;
};

// The /api/driver answer but for the lines' states: the model list, the
// capabilities document read, the domes and the line each is on, and the
// constants the page works with (command numbers, speeds, the ranges of a
// mapping), so that it spells none of them.
std::string driver_description(const DriverLibrary& driver,
                               const CapabilitiesDocument& capabilities,
                               const BenchLines& lines);

// The /api/keys answer: each row of the key table with its keys, the
// function they call and the row's line of the key help.
std::string key_table_description();

}  // namespace domectl::web
