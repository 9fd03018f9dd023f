// SPDX-License-Identifier: Apache-2.0
#include "web/http_server.hpp"

#include <httplib.h>

#include "errors.hpp"

namespace domectl::web {

namespace {

constexpr std::size_t BODY_LIMIT = 64 * 1024;
// Each open page holds one worker with its event stream, and a browser keeps
// a few more connections for requests.
constexpr std::size_t WORKERS = 32;
// With no event for this long, a comment line goes out: a page that has gone
// is noticed when the write fails.
constexpr std::chrono::milliseconds KEEPALIVE(1000);

std::optional<std::string> header(const httplib::Request& request, const char* name) {
    if (!request.has_header(name)) {
        return std::nullopt;
    }
    return request.get_header_value(name);
}

// Headers on every answer: nothing cached, nothing sniffed, never framed by
// another page (a frame could trick a click), nothing loaded from elsewhere.
void secure(httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("X-Frame-Options", "DENY");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; script-src 'self'; style-src 'self'; "
                        "connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'; "
                        "base-uri 'none'; form-action 'none'");
}

}  // namespace

struct HttpServer::Impl {
    explicit Impl(EventHub& events) : hub(events) {}
    EventHub& hub;
    httplib::Server server;
    std::thread thread;
};

HttpServer::HttpServer(const WebApi& api, EventHub& hub) : impl_(std::make_unique<Impl>(hub)) {
    httplib::Server& server = impl_->server;
    server.new_task_queue = [] { return new httplib::ThreadPool(WORKERS); };
    server.set_payload_max_length(BODY_LIMIT);
    server.set_keep_alive_timeout(1);
    // Every request, whatever its method or path, goes to the API; httplib
    // has no other route and no file handler.
    const auto handle = [&api, &hub](const httplib::Request& request, httplib::Response& response) {
        ApiRequest in;
        in.method = request.method;
        in.path = request.path;
        in.host = header(request, "Host");
        in.origin = header(request, "Origin");
        in.content_type = header(request, "Content-Type");
        in.body = request.body;
        const ApiReply out = api.handle(in);
        secure(response);
        response.status = out.status;
        for (const auto& [name, value] : out.headers) {
            response.set_header(name, value);
        }
        if (!out.event_stream) {
            response.set_content(out.body, out.content_type);
            return;
        }
        auto cursor = std::make_shared<std::optional<std::uint64_t>>();
        response.set_chunked_content_provider("text/event-stream",
                                              [&hub, cursor](std::size_t, httplib::DataSink& sink) {
                                                  EventHub::Batch batch;
                                                  if (!*cursor) {
                                                      std::uint64_t start = 0;
                                                      batch = hub.join(start);
                                                      *cursor = start;
                                                  } else {
                                                      batch = hub.wait(**cursor, KEEPALIVE);
                                                  }
                                                  std::string text;
                                                  for (const std::string& event : batch.events) {
                                                      text += "data: " + event + "\n\n";
                                                  }
                                                  if (text.empty()) {
                                                      text = ": keepalive\n\n";
                                                  }
                                                  if (!sink.write(text.data(), text.size())) {
                                                      return false;
                                                  }
                                                  if (batch.closed) {
                                                      sink.done();
                                                  }
                                                  return true;
                                              });
    };
    // Any path at all: "." would miss a decoded line break (%0A).
    const std::string any = "[\\s\\S]*";
    server.Get(any, handle);
    server.Post(any, handle);
    server.Put(any, handle);
    server.Patch(any, handle);
    server.Delete(any, handle);
    server.Options(any, handle);
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::start(const ServedAddress& address) {
    std::string host = address.host;
    if (host.size() > 2 && host.front() == '[') {
        host = host.substr(1, host.size() - 2);
        impl_->server.set_address_family(AF_INET6);
    }
    if (!impl_->server.bind_to_port(host, address.port)) {
        throw IoError("cannot listen on " + address.authority() +
                      " (in use, or not an address of this machine)");
    }
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
}

void HttpServer::stop() {
    if (impl_->thread.joinable()) {
        // The streams end first: each holds a worker the server waits for.
        impl_->hub.close();
        impl_->server.stop();
        impl_->thread.join();
    }
}

}  // namespace domectl::web
