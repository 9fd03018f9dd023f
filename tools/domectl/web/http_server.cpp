// SPDX-License-Identifier: Apache-2.0
#include "web/http_server.hpp"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <list>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "errors.hpp"

#ifdef _WIN32
#include <winsock2.h>
#endif

namespace domectl::web {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;

constexpr std::size_t HEADER_LIMIT = 8 * 1024;
constexpr std::size_t BODY_LIMIT = 64 * 1024;
// The header must fit; a body passes through on its way to its limit.
constexpr std::size_t BUFFER_LIMIT = 16 * 1024;
constexpr auto REQUEST_TIME = 5s;
constexpr auto WRITE_TIME = 5s;
// After a refusal, what the client still sends is read and dropped for a
// while, so that closing does not reset the connection before it has read
// the answer.
constexpr auto LINGER_TIME = 1s;
constexpr std::size_t CONNECTIONS = 128;
constexpr std::size_t STREAMS = 8;
constexpr std::size_t STREAM_BACKLOG = 64 * 1024;
constexpr auto STREAM_WRITE_TIME = 10s;
// With no event for this long, a comment line goes out: a page that has gone
// is noticed when the write fails.
constexpr auto KEEPALIVE = 1s;
constexpr int LISTEN_BACKLOG = 128;
// Requests wait on the line and the bench's lock; a few at a time is enough.
constexpr std::size_t WORKERS = 4;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Headers on every answer: nothing cached, nothing sniffed, never framed by
// another page (a frame could trick a click), nothing loaded from elsewhere.
template <class Fields>
void secure(Fields& fields) {
    fields.set(http::field::cache_control, "no-store");
    fields.set("X-Content-Type-Options", "nosniff");
    fields.set("X-Frame-Options", "DENY");
    fields.set("Referrer-Policy", "no-referrer");
    fields.set("Content-Security-Policy",
               "default-src 'none'; script-src 'self'; style-src 'self'; "
               "connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'; "
               "base-uri 'none'; form-action 'none'");
}

template <typename Name>
std::optional<std::string> field(const Request& request, Name name) {
    const auto found = request.find(name);
    if (found == request.end()) {
        return std::nullopt;
    }
    return std::string(found->value());
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The path of a target, its %XX escapes decoded; the query left off.
std::string decoded_path(std::string_view target) {
    target = target.substr(0, target.find('?'));
    std::string path;
    for (std::size_t i = 0; i < target.size(); ++i) {
        const int high = target[i] == '%' && i + 2 < target.size() ? hex_digit(target[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit(target[i + 2]) : -1;
        if (low >= 0) {
            path += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            path += target[i];
        }
    }
    return path;
}

ApiReply error_reply(int status, const std::string& message) {
    ApiReply reply;
    reply.status = status;
    reply.body = nlohmann::json({{"error", message}}).dump();
    return reply;
}

std::string stream_header() {
    http::response<http::empty_body> response{http::status::ok, 11};
    secure(response);
    response.set(http::field::content_type, "text/event-stream");
    // The stream ends with the connection.
    response.set(http::field::connection, "close");
    std::ostringstream text;
    text << response.base();
    return text.str();
}

class Connection;

// The server's state, shared by its connections.
struct Served {
    Served(const RequestHandler& web_api, EventHub& events)
        : api(web_api), hub(events), acceptor(io), retry(io), pool(WORKERS) {}

    void accept();
    void make_room();
    void events_changed();

    const RequestHandler& api;
    EventHub& hub;
    asio::io_context io{1};
    tcp::acceptor acceptor;
    asio::steady_timer retry;
    asio::thread_pool pool;
    std::thread thread;
    // Touched on the I/O thread only.
    std::list<std::weak_ptr<Connection>> connections;
    std::size_t streams = 0;
    std::atomic<bool> wake_posted{false};
};

// One client's connection: its requests one after another, or its event
// stream. Everything but the API's answer runs on the I/O thread.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    enum class State { reading, answering, writing, lingering, streaming, closed };

    Connection(Served& server, tcp::socket socket)
        : server_(server), stream_(std::move(socket)), keepalive_(server.io) {}

    void start(std::list<std::weak_ptr<Connection>>::iterator place) {
        place_ = place;
        error_code ignored;
        stream_.socket().set_option(tcp::no_delay(true), ignored);
        read_request();
    }

    State state() const { return state_; }
    std::chrono::steady_clock::time_point waiting_since() const { return since_; }

    void close() {
        if (state_ == State::closed) {
            return;
        }
        if (state_ == State::streaming) {
            --server_.streams;
            keepalive_.cancel();
        }
        state_ = State::closed;
        server_.connections.erase(place_);
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    // New events for a stream.
    void pump() {
        if (state_ != State::streaming) {
            return;
        }
        queue(server_.hub.read(cursor_));
        send_queued();
    }

  private:
    void read_request() {
        state_ = State::reading;
        since_ = std::chrono::steady_clock::now();
        parser_.emplace();
        parser_->header_limit(HEADER_LIMIT);
        parser_->body_limit(BODY_LIMIT);
        // One deadline for the whole request, header and body.
        stream_.expires_after(REQUEST_TIME);
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](error_code error, std::size_t) { self->on_header(error); });
    }

    void on_header(error_code error) {
        if (error) {
            return failed(error);
        }
        const Request& request = parser_->get();
        if (request.count(http::field::host) > 1 || request.count(http::field::origin) > 1) {
            return refuse(400, "more than one Host or Origin header");
        }
        request_.method = std::string(request.method_string());
        request_.path = decoded_path({request.target().data(), request.target().size()});
        request_.host = field(request, http::field::host);
        request_.origin = field(request, http::field::origin);
        request_.content_type = field(request, http::field::content_type);
        request_.authorization = field(request, http::field::authorization);
        request_.hand = field(request, "X-Domectl-Hand");
        request_.body.clear();
        if (std::optional<ApiReply> refused = server_.api.refusal(request_)) {
            return answer(std::move(*refused), false);
        }
        // Without a length, what follows would be taken for the next request.
        const http::verb method = request.method();
        if ((method == http::verb::post || method == http::verb::put ||
             method == http::verb::patch) &&
            !request.has_content_length() && !request.chunked()) {
            return refuse(411, "a body needs a Content-Length or chunks");
        }
        // A client that waits for leave to send its body (curl does past
        // 1 KiB) has it once its header has passed.
        if (!parser_->is_done() && beast::iequals(request[http::field::expect], "100-continue")) {
            static constexpr std::string_view CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";
            return asio::async_write(stream_, asio::buffer(CONTINUE.data(), CONTINUE.size()),
                                     [self = shared_from_this()](error_code failure, std::size_t) {
                                         if (failure) {
                                             return self->failed(failure);
                                         }
                                         self->read_body();
                                     });
        }
        read_body();
    }

    void read_body() {
        if (parser_->is_done()) {
            return on_body({});
        }
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](error_code failure, std::size_t) {
                             self->on_body(failure);
                         });
    }

    void on_body(error_code error) {
        if (error) {
            return failed(error);
        }
        request_.body = std::move(parser_->get().body());
        const bool keep_alive = parser_->get().keep_alive();
        version_ = parser_->get().version();
        parser_.reset();
        state_ = State::answering;
        asio::post(server_.pool, [self = shared_from_this(), keep_alive]() mutable {
            ApiReply reply = self->server_.api.handle(self->request_);
            asio::io_context& io = self->server_.io;
            // Moved: the last reference is dropped on the I/O thread.
            asio::post(io,
                       [self = std::move(self), reply = std::move(reply), keep_alive]() mutable {
                           if (self->state_ == State::answering) {
                               self->answer(std::move(reply), keep_alive);
                           }
                       });
        });
    }

    void failed(error_code error) {
        if (error == http::error::header_limit || error == http::error::buffer_overflow) {
            // No target yet: the request line itself is too long.
            if (parser_->get().target().empty()) {
                return refuse(414, "the request line is longer than " +
                                       std::to_string(HEADER_LIMIT) + " bytes");
            }
            return refuse(431,
                          "the header is longer than " + std::to_string(HEADER_LIMIT) + " bytes");
        }
        if (error == http::error::body_limit) {
            return refuse(413, "the body is longer than " + std::to_string(BODY_LIMIT) + " bytes");
        }
        if (error.category() == http::make_error_code(http::error::end_of_stream).category() &&
            error != http::error::end_of_stream && error != http::error::partial_message) {
            return refuse(400, std::string("malformed request: ") + error.message());
        }
        // Gone, reset, or out of time.
        close();
    }

    void refuse(int status, const std::string& message) {
        version_ = 11;
        answer(error_reply(status, message), false);
    }

    void answer(ApiReply reply, bool keep_alive) {
        if (reply.event_stream) {
            if (server_.streams < STREAMS) {
                return start_stream();
            }
            reply = error_reply(503, "already " + std::to_string(STREAMS) +
                                         " event streams, as many as are served");
            keep_alive = false;
        }
        auto response =
            std::make_shared<Response>(static_cast<http::status>(reply.status), version_);
        secure(*response);
        response->set(http::field::content_type, reply.content_type);
        for (const auto& [name, value] : reply.headers) {
            response->set(name, value);
        }
        response->body() = std::move(reply.body);
        response->keep_alive(keep_alive);
        response->prepare_payload();
        state_ = State::writing;
        stream_.expires_after(WRITE_TIME);
        http::async_write(
            stream_, *response,
            [self = shared_from_this(), response, keep_alive](error_code error, std::size_t) {
                if (error) {
                    self->close();
                } else if (keep_alive) {
                    self->read_request();
                } else {
                    self->linger();
                }
            });
    }

    void linger() {
        state_ = State::lingering;
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(LINGER_TIME);
        drain();
    }

    void drain() {
        buffer_.clear();
        stream_.async_read_some(buffer_.prepare(BUFFER_LIMIT),
                                [self = shared_from_this()](error_code error, std::size_t) {
                                    if (error) {
                                        self->close();
                                    } else {
                                        self->drain();
                                    }
                                });
    }

    void start_stream() {
        ++server_.streams;
        state_ = State::streaming;
        parser_.reset();
        buffer_.clear();
        buffer_.shrink_to_fit();
        // Little kept in the kernel either: a reader that stops reading is
        // noticed by the backlog here.
        error_code ignored;
        stream_.socket().set_option(asio::socket_base::send_buffer_size(STREAM_BACKLOG), ignored);
        queued_ = stream_header();
        queue(server_.hub.join(cursor_));
        send_queued();
        tick();
    }

    void queue(const EventHub::Batch& batch) {
        for (const std::string& event : batch.events) {
            queued_ += "data: ";
            queued_ += event;
            queued_ += "\n\n";
        }
        ending_ = ending_ || batch.closed;
    }

    void send_queued() {
        if (state_ != State::streaming || writing_) {
            return;
        }
        if (queued_.size() > STREAM_BACKLOG) {
            // A reader this far behind is not reading.
            return close();
        }
        if (queued_.empty()) {
            if (ending_) {
                close();
            }
            return;
        }
        sending_.swap(queued_);
        queued_.clear();
        writing_ = true;
        stream_.expires_after(STREAM_WRITE_TIME);
        asio::async_write(stream_, asio::buffer(sending_),
                          [self = shared_from_this()](error_code error, std::size_t) {
                              self->writing_ = false;
                              self->sending_.clear();
                              if (error) {
                                  return self->close();
                              }
                              self->send_queued();
                          });
    }

    void tick() {
        keepalive_.expires_after(KEEPALIVE);
        keepalive_.async_wait([self = shared_from_this()](error_code error) {
            if (error || self->state_ != State::streaming) {
                return;
            }
            if (!self->writing_ && self->queued_.empty()) {
                self->queued_ = ": keepalive\n\n";
            }
            self->send_queued();
            self->tick();
        });
    }

    Served& server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_{BUFFER_LIMIT};
    std::optional<http::request_parser<http::string_body>> parser_;
    ApiRequest request_;
    unsigned version_ = 11;
    State state_ = State::reading;
    std::chrono::steady_clock::time_point since_;
    std::list<std::weak_ptr<Connection>>::iterator place_;
    // The stream's.
    asio::steady_timer keepalive_;
    std::uint64_t cursor_ = 0;
    std::string queued_;
    std::string sending_;
    bool writing_ = false;
    bool ending_ = false;
};

}  // namespace

struct HttpServer::Impl : Served {
    using Served::Served;
};

void Served::accept() {
    acceptor.async_accept(io, [this](error_code error, tcp::socket socket) {
        if (error == asio::error::operation_aborted) {
            return;
        }
        if (error) {
            // Out of descriptors, most likely: try again shortly.
            retry.expires_after(50ms);
            retry.async_wait([this](error_code failure) {
                if (!failure) {
                    accept();
                }
            });
            return;
        }
        make_room();
        auto connection = std::make_shared<Connection>(*this, std::move(socket));
        connection->start(connections.insert(connections.end(), connection));
        accept();
    });
}

void Served::make_room() {
    if (connections.size() < CONNECTIONS) {
        return;
    }
    // The connection that has waited longest for its request goes; one being
    // answered or streaming stays.
    std::shared_ptr<Connection> longest;
    for (const std::weak_ptr<Connection>& entry : connections) {
        const std::shared_ptr<Connection> connection = entry.lock();
        if (connection && (connection->state() == Connection::State::reading ||
                           connection->state() == Connection::State::lingering)) {
            if (!longest || connection->waiting_since() < longest->waiting_since()) {
                longest = connection;
            }
        }
    }
    if (longest) {
        longest->close();
    }
}

void Served::events_changed() {
    // Many events in a row wake the I/O thread once.
    if (wake_posted.exchange(true)) {
        return;
    }
    asio::post(io, [this] {
        wake_posted = false;
        for (auto entry = connections.begin(); entry != connections.end();) {
            const std::shared_ptr<Connection> connection = (entry++)->lock();
            if (connection) {
                connection->pump();
            }
        }
    });
}

HttpServer::HttpServer(const RequestHandler& api, EventHub& hub)
    : impl_(std::make_unique<Impl>(api, hub)) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::start(const ServedAddress& address) {
    std::string host = address.host;
    if (host.size() > 2 && host.front() == '[') {
        host = host.substr(1, host.size() - 2);
    }
    error_code error;
    const asio::ip::address ip = asio::ip::make_address(host, error);
    const tcp::endpoint endpoint(ip, static_cast<unsigned short>(address.port));
    tcp::acceptor& acceptor = impl_->acceptor;
    if (!error) {
        acceptor.open(endpoint.protocol(), error);
    }
    if (!error) {
#ifdef _WIN32
        // Without it, another process could bind the same port and take
        // connections meant for this one.
        BOOL exclusive = TRUE;
        if (setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                       reinterpret_cast<const char*>(&exclusive), sizeof exclusive) != 0) {
            error.assign(WSAGetLastError(), asio::error::get_system_category());
        }
#else
        // A restart need not wait out the last run's closed connections;
        // a port another socket listens on is still refused (unlike with
        // SO_REUSEPORT, never set here).
        acceptor.set_option(tcp::acceptor::reuse_address(true), error);
#endif
    }
    if (!error) {
        acceptor.bind(endpoint, error);
    }
    if (!error) {
        acceptor.listen(LISTEN_BACKLOG, error);
    }
    if (error) {
        const std::string reason = error == asio::error::address_in_use ? "in use"
                                   : error == boost::system::errc::address_not_available
                                       ? "not an address of this machine"
                                       : error.message();
        throw IoError("cannot listen on " + address.authority() + ": " + reason);
    }
    impl_->hub.on_change([impl = impl_.get()] { impl->events_changed(); });
    impl_->accept();
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

void HttpServer::stop() {
    if (impl_->thread.joinable()) {
        impl_->hub.on_change(nullptr);
        impl_->io.stop();
        impl_->thread.join();
        // What has not begun never will; what has is waited for.
        impl_->pool.stop();
        impl_->pool.join();
    }
}

}  // namespace domectl::web
