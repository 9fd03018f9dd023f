// SPDX-License-Identifier: Apache-2.0
#include "web/http_server.hpp"

#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "errors.hpp"
#include "frames/frame_describer.hpp"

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
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t LINE_LIMIT = 8 * 1024;
constexpr std::size_t HEADER_LIMIT = 8 * 1024;
constexpr std::size_t BODY_LIMIT = 64 * 1024;
// What one read asks for; the header's bounds are checked before it is
// parsed, so the buffer stays within them and a read.
constexpr std::size_t READ_SIZE = 16 * 1024;
// Also limits how long a kept connection may sit idle, as the time runs from the moment the next
// request is waited for.
constexpr auto REQUEST_TIME = 5s;
constexpr auto WRITE_TIME = 5s;
// After a refusal, what the client still sends is read and dropped for a
// while, so that closing does not reset the connection before it has read
// the answer.
constexpr auto LINGER_TIME = 1s;
constexpr std::size_t CONNECTIONS = 128;
constexpr std::size_t STREAMS = 8;
// Used twice: as the most text that may be queued for a stream, and as the size asked for the
// socket's send buffer.
constexpr std::size_t STREAM_BACKLOG = 64 * 1024;
constexpr auto STREAM_WRITE_TIME = 10s;
// With no event for this long, a comment line goes out: a page that has gone
// is noticed when the write fails.
constexpr auto KEEPALIVE = 1s;
constexpr int LISTEN_BACKLOG = 128;
// Requests wait on the line and the bench's lock; a few at a time is enough.
constexpr std::size_t WORKERS = 4;

using Parser = http::request_parser<http::string_body>;

// Headers on every answer: nothing cached, nothing sniffed, never framed by
// another page (a frame could trick a click), nothing loaded from elsewhere.
constexpr std::string_view SECURE_HEADERS =
    "Cache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
    "connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'; base-uri 'none'; "
    "form-action 'none'\r\n";

// The stream ends with the connection.
const std::string STREAM_HEADER = std::string("HTTP/1.1 200 OK\r\n") + std::string(SECURE_HEADERS) +
                                  "Content-Type: text/event-stream\r\nConnection: close\r\n\r\n";

template <typename Name>
std::optional<std::string> field(const Parser::value_type& request, Name name) {
    const auto found = request.find(name);
    if (found == request.end()) {
        return std::nullopt;
    }
    return std::string(found->value());
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Whether an Accept-Encoding value takes gzip: named, and not with q=0.
bool takes_gzip(std::string_view accepted) {
    while (!accepted.empty()) {
        const std::size_t comma = accepted.find(',');
        const std::string_view item = accepted.substr(0, comma);
        accepted = comma == std::string_view::npos ? "" : accepted.substr(comma + 1);
        const std::size_t semicolon = item.find(';');
        const std::string_view name = trimmed(item.substr(0, semicolon));
        const beast::string_view token(name.data(), name.size());
        if (!beast::iequals(token, "gzip") && !beast::iequals(token, "x-gzip")) {
            continue;
        }
        const std::string_view parameters =
            semicolon == std::string_view::npos ? "" : item.substr(semicolon + 1);
        const std::size_t q = parameters.find("q=");
        const std::string_view weight =
            q == std::string_view::npos ? "1" : trimmed(parameters.substr(q + 2));
        return weight.find_first_not_of("0.") != std::string_view::npos;
    }
    return false;
}

// The path of a target, its %XX escapes decoded; the query left off.
std::string decoded_path(std::string_view target) {
    target = target.substr(0, target.find('?'));
    std::string path;
    path.reserve(target.size());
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

struct HeaderSoFar {
    int refusal = 0;  // 414 for a request line past its bound, 431 for fields past theirs
    bool complete = false;
};

// Where a header stands as it comes: within its bounds or not, whole or not.
HeaderSoFar header_so_far(std::string_view bytes) {
    const std::size_t line_end = bytes.find('\n');
    if (line_end == std::string_view::npos) {
        return {bytes.size() > LINE_LIMIT ? 414 : 0, false};
    }
    if (line_end + 1 > LINE_LIMIT) {
        return {414, false};
    }
    // The fields end with an empty line, which may follow the request line
    // at once.
    const std::size_t end = bytes.find("\r\n\r\n", line_end == 0 ? 0 : line_end - 1);
    const std::size_t fields =
        end == std::string_view::npos ? bytes.size() - line_end - 1 : end + 4 - line_end - 1;
    return {fields > HEADER_LIMIT ? 431 : 0, end != std::string_view::npos};
}

ApiReply error_reply(int status, const std::string& message) {
    ApiReply reply;
    reply.status = status;
    reply.body = nlohmann::json({{"error", message}}).dump();
    return reply;
}

// An Allow value as the server takes it: HEAD is answered wherever GET is
// (see on_header), so an answer that allows GET allows HEAD too.
std::string allowed_with_head(std::string_view allowed) {
    bool get = false;
    for (std::string_view rest = allowed; !rest.empty();) {
        const std::size_t comma = rest.find(',');
        const std::string_view method = trimmed(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
        if (method == "HEAD") {
            return std::string(allowed);
        }
        get = get || method == "GET";
    }
    return get ? std::string(allowed) + ", HEAD" : std::string(allowed);
}

// The status line and header of an answer.
std::string head_of(const ApiReply& reply, bool keep_alive, unsigned version) {
    std::string head;
    head.reserve(SECURE_HEADERS.size() + 192);
    head += "HTTP/1.1 ";
    head += std::to_string(reply.status);
    head += ' ';
    const auto reason = http::obsolete_reason(static_cast<http::status>(reply.status));
    head.append(reason.data(), reason.size());
    head += "\r\n";
    head += SECURE_HEADERS;
    head += "Content-Type: ";
    head += reply.content_type;
    head += "\r\n";
    for (const auto& [name, value] : reply.headers) {
        head += name;
        head += ": ";
        head += beast::iequals(name, "Allow") ? allowed_with_head(value) : value;
        head += "\r\n";
    }
    head += "Content-Length: ";
    head += std::to_string(reply.body.size());
    head += "\r\n";
    if (!keep_alive) {
        head += "Connection: close\r\n";
    } else if (version == 10) {
        head += "Connection: keep-alive\r\n";
    }
    head += "\r\n";
    return head;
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
    // Touched on the I/O thread only. The list owns each connection; a
    // connection leaves it once, when it closes.
    std::list<std::shared_ptr<Connection>> connections;
    std::vector<std::shared_ptr<Connection>> streams;
    // Atomic because events are published on other threads; it is true while a wake-up is queued
    // but has not run.
    std::atomic<bool> wake_posted{false};
};

// One client's connection: its requests one after another, or its event
// stream. Everything but the answer of a request that may wait runs on the
// I/O thread, and every completion first asks whether the connection has
// closed meanwhile: then it does nothing.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    // reading covers the wait for a request, its header and its body. Only reading and lingering
    // connections may be closed to make room.
    enum class State { reading, answering, writing, lingering, streaming, closed };

    Connection(Served& server, tcp::socket socket)
        : server_(server), socket_(std::move(socket)), timer_(server.io), keepalive_(server.io) {}

    void start(std::list<std::shared_ptr<Connection>>::iterator place) {
        place_ = place;
        error_code ignored;
        socket_.set_option(tcp::no_delay(true), ignored);
        // The one timer: armed now and, as it fires, to the deadline of the
        // moment; a request moves the deadline without touching the timer.
        deadline_ = Clock::now() + REQUEST_TIME;
        timer_.expires_at(deadline_);
        wait();
        read_request();
    }

    State state() const { return state_; }
    Clock::time_point waiting_since() const { return since_; }

    void close() {
        if (state_ == State::closed) {
            return;
        }
        // The list may hold the last reference.
        const std::shared_ptr<Connection> self = shared_from_this();
        if (state_ == State::streaming) {
            std::erase(server_.streams, self);
            keepalive_.cancel();
        }
        state_ = State::closed;
        server_.connections.erase(place_);
        timer_.cancel();
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    // New events for a stream.
    void pump() {
        if (state_ == State::streaming) {
            queue(server_.hub.read(cursor_));
        }
    }

  private:
    bool closed() const { return state_ == State::closed; }

    void wait() {
        timer_.async_wait([self = shared_from_this()](error_code error) {
            if (!error) {
                self->on_timer();
            }
        });
    }

    void on_timer() {
        if (closed() || state_ == State::streaming) {
            return;
        }
        const Clock::time_point now = Clock::now();
        if (state_ == State::answering) {
            // A worker has it: the answer's write brings the next deadline.
            deadline_ = now + REQUEST_TIME;
        } else if (now >= deadline_) {
            return close();
        }
        timer_.expires_at(deadline_);
        wait();
    }

    // A deadline sooner than the timer's: armed now.
    void deadline_in(Clock::duration time) {
        deadline_ = Clock::now() + time;
        timer_.expires_at(deadline_);
        wait();
    }

    std::string_view buffered() const {
        const auto data = buffer_.data();
        return {static_cast<const char*>(data.data()), data.size()};
    }

    void read_request() {
        state_ = State::reading;
        since_ = Clock::now();
        deadline_ = since_ + REQUEST_TIME;
        head_only_ = false;
        at_start_ = true;
        parser_.emplace();
        // The bounds of the header are checked before it reaches the
        // parser, whole; the parser's own is past them.
        parser_->header_limit(static_cast<std::uint32_t>(LINE_LIMIT + HEADER_LIMIT + 1));
        parser_->body_limit(BODY_LIMIT);
        parse();
    }

    void read_more() {
        socket_.async_read_some(buffer_.prepare(READ_SIZE),
                                [self = shared_from_this()](error_code error, std::size_t size) {
                                    if (self->closed()) {
                                        return;
                                    }
                                    if (error) {
                                        // Gone or reset.
                                        return self->close();
                                    }
                                    self->buffer_.commit(size);
                                    self->parse();
                                });
    }

    // What is buffered, through the parser: on to the header's check, the
    // answer, or another read.
    void parse() {
        if (!parser_->is_header_done()) {
            if (at_start_) {
                // One empty line before a request is ignored.
                const std::string_view bytes = buffered();
                if (bytes.empty() || bytes == "\r") {
                    return read_more();
                }
                if (bytes.starts_with("\r\n")) {
                    buffer_.consume(2);
                }
                at_start_ = false;
            }
            const HeaderSoFar header = header_so_far(buffered());
            if (header.refusal != 0) {
                return refuse(header.refusal,
                              header.refusal == 414
                                  ? "the request line is longer than " +
                                        std::to_string(LINE_LIMIT) + " bytes"
                                  : "the header is longer than " + std::to_string(HEADER_LIMIT) +
                                        " bytes");
            }
            // The parser takes the header whole.
            if (!header.complete) {
                return read_more();
            }
        }
        while (buffer_.size() > 0 && !parser_->is_done()) {
            const bool had_header = parser_->is_header_done();
            error_code error;
            const std::size_t used = parser_->put(buffer_.data(), error);
            buffer_.consume(used);
            if (error == http::error::need_more) {
                break;
            }
            if (error) {
                return failed(error);
            }
            if (!had_header && parser_->is_header_done()) {
                return on_header();
            }
            if (used == 0) {
                break;
            }
        }
        if (parser_->is_done()) {
            return on_request();
        }
        read_more();
    }

    void on_header() {
        const Parser::value_type& request = parser_->get();
        if (request.count(http::field::host) > 1 || request.count(http::field::origin) > 1) {
            return refuse(400, "more than one Host or Origin header");
        }
        // HEAD is answered as GET is, without the body.
        head_only_ = request.method() == http::verb::head;
        request_.method = head_only_ ? std::string("GET") : std::string(request.method_string());
        request_.path = decoded_path({request.target().data(), request.target().size()});
        request_.host = field(request, http::field::host);
        request_.origin = field(request, http::field::origin);
        request_.content_type = field(request, http::field::content_type);
        request_.authorization = field(request, http::field::authorization);
        request_.hand = field(request, "X-Domectl-Hand");
        const auto encodings = request[http::field::accept_encoding];
        request_.gzip = takes_gzip({encodings.data(), encodings.size()});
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
            return asio::async_write(socket_, asio::buffer(CONTINUE.data(), CONTINUE.size()),
                                     [self = shared_from_this()](error_code error, std::size_t) {
                                         if (self->closed()) {
                                             return;
                                         }
                                         if (error) {
                                             return self->close();
                                         }
                                         self->parse();
                                     });
        }
        parse();
    }

    void on_request() {
        request_.body = std::move(parser_->get().body());
        const bool keep_alive = parser_->get().keep_alive();
        version_ = parser_->get().version();
        parser_.reset();
        if (std::optional<ApiReply> reply = server_.api.answer_at_once(request_)) {
            return answer(std::move(*reply), keep_alive);
        }
        state_ = State::answering;
        since_ = Clock::now();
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
        if (error == http::error::header_limit) {
            return refuse(431,
                          "the header is longer than " + std::to_string(HEADER_LIMIT) + " bytes");
        }
        if (error == http::error::body_limit) {
            return refuse(413, "the body is longer than " + std::to_string(BODY_LIMIT) + " bytes");
        }
        refuse(400, std::string("malformed request: ") + error.message());
    }

    void refuse(int status, const std::string& message) {
        // The request may have failed before its version was known, or the value may be left from
        // an earlier request.
        version_ = 11;
        answer(error_reply(status, message), false);
    }

    void answer(ApiReply reply, bool keep_alive) {
        if (reply.event_stream && !head_only_) {
            if (server_.streams.size() < STREAMS) {
                return start_stream();
            }
            reply = error_reply(503, "already " + std::to_string(STREAMS) +
                                         " event streams, as many as are served");
            keep_alive = false;
        }
        if (reply.event_stream) {
            head_ = STREAM_HEADER;
            keep_alive = false;
        } else {
            head_ = head_of(reply, keep_alive, version_);
        }
        body_ = std::move(reply.body);
        state_ = State::writing;
        since_ = Clock::now();
        deadline_ = since_ + WRITE_TIME;
        const std::array<asio::const_buffer, 2> buffers = {
            asio::buffer(head_), head_only_ ? asio::const_buffer() : asio::buffer(body_)};
        asio::async_write(socket_, buffers,
                          [self = shared_from_this(), keep_alive](error_code error, std::size_t) {
                              if (self->closed()) {
                                  return;
                              }
                              if (error) {
                                  return self->close();
                              }
                              self->head_.clear();
                              self->body_.clear();
                              if (keep_alive) {
                                  self->read_request();
                              } else {
                                  self->linger();
                              }
                          });
    }

    void linger() {
        state_ = State::lingering;
        since_ = Clock::now();
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        deadline_in(LINGER_TIME);
        drain();
    }

    void drain() {
        buffer_.clear();
        socket_.async_read_some(buffer_.prepare(READ_SIZE),
                                [self = shared_from_this()](error_code error, std::size_t) {
                                    if (self->closed()) {
                                        return;
                                    }
                                    if (error) {
                                        return self->close();
                                    }
                                    self->drain();
                                });
    }

    void start_stream() {
        server_.streams.push_back(shared_from_this());
        state_ = State::streaming;
        timer_.cancel();
        buffer_.clear();
        buffer_.shrink_to_fit();
        // Little kept in the kernel either: a reader that stops reading is
        // noticed by the backlog here.
        error_code ignored;
        socket_.set_option(asio::socket_base::send_buffer_size(STREAM_BACKLOG), ignored);
        queued_ = STREAM_HEADER;
        queue(server_.hub.join(cursor_));
        tick();
    }

    void queue(const EventHub::Batch& batch) {
        for (const std::string& event : batch.events) {
            queued_ += "data: ";
            queued_ += event;
            queued_ += "\n\n";
        }
        // A reader this far behind is not reading, whether a write of ours
        // waits for it or not.
        if (queued_.size() + sending_.size() > STREAM_BACKLOG) {
            return close();
        }
        send_queued();
    }

    void send_queued() {
        if (writing_ || queued_.empty()) {
            return;
        }
        sending_.swap(queued_);
        queued_.clear();
        writing_ = true;
        write_started_ = Clock::now();
        asio::async_write(socket_, asio::buffer(sending_),
                          [self = shared_from_this()](error_code error, std::size_t) {
                              if (self->closed()) {
                                  return;
                              }
                              self->writing_ = false;
                              self->sending_.clear();
                              if (error) {
                                  return self->close();
                              }
                              self->send_queued();
                          });
    }

    // The stream's clock: its keepalive, and its write's deadline.
    void tick() {
        keepalive_.expires_after(KEEPALIVE);
        keepalive_.async_wait([self = shared_from_this()](error_code error) {
            if (error || self->closed()) {
                return;
            }
            if (self->writing_ && Clock::now() - self->write_started_ >= STREAM_WRITE_TIME) {
                return self->close();
            }
            if (!self->writing_ && self->queued_.empty()) {
                self->queued_ = ": keepalive\n\n";
            }
            self->send_queued();
            self->tick();
        });
    }

    Served& server_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    Clock::time_point deadline_;
    beast::flat_buffer buffer_;
    std::optional<Parser> parser_;
    bool at_start_ = true;
    bool head_only_ = false;
    ApiRequest request_;
    unsigned version_ = 11;
    std::string head_;
    std::string body_;
    State state_ = State::reading;
    Clock::time_point since_;
    std::list<std::shared_ptr<Connection>>::iterator place_;
    // The stream's.
    asio::steady_timer keepalive_;
    std::uint64_t cursor_ = 0;
    std::string queued_;
    std::string sending_;
    bool writing_ = false;
    Clock::time_point write_started_;
};

}  // namespace

struct HttpServer::Impl : Served {
    using Served::Served;
};

void Served::accept() {
    acceptor.async_accept(io, [this](error_code error, tcp::socket socket) {
        // The server is ending: no new accept is started.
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
        // Done before the new connection is added, so that it cannot be picked as the one to go.
        make_room();
        auto connection = std::make_shared<Connection>(*this, std::move(socket));
        // The list keeps only a weak pointer; from here on the pending read keeps the connection
        // alive.
        connection->start(connections.insert(connections.end(), connection));
        accept();
    });
}

void Served::make_room() {
    if (connections.size() < CONNECTIONS) {
        return;
    }
    // The connection that has waited longest goes: for its request, for its
    // answer to be read or for its client to close. One being answered goes
    // only when every other is (its answer is dropped); a stream stays.
    Connection* longest = nullptr;
    for (const std::shared_ptr<Connection>& connection : connections) {
        const Connection::State state = connection->state();
        if (state == Connection::State::streaming) {
            continue;
        }
        const bool answering = state == Connection::State::answering;
        if (longest == nullptr) {
            longest = connection.get();
            continue;
        }
        const bool longest_answering = longest->state() == Connection::State::answering;
        if (answering != longest_answering ? longest_answering
                                           : connection->waiting_since() < longest->waiting_since()) {
            longest = connection.get();
        }
    }
    if (longest != nullptr) {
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
        // A copy: a stream that falls too far behind leaves the list.
        const std::vector<std::shared_ptr<Connection>> now = streams;
        for (const std::shared_ptr<Connection>& stream : now) {
            stream->pump();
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
    if (!error && ip.is_v6() && ip.is_unspecified()) {
        // [::] is every address, IPv4's too, on every system.
        acceptor.set_option(asio::ip::v6_only(false), error);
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
    // Makes a second call do nothing, such as the destructor's after an explicit stop().
    if (impl_->thread.joinable()) {
        // Comes first: it waits for a listener call in progress, and after it no event reaches the
        // server any more.
        impl_->hub.on_change(nullptr);
        impl_->io.stop();
        impl_->thread.join();
        // What has not begun never will; what has is waited for.
        impl_->pool.stop();
        // Workers still use the API and post to io, so both must outlive them. An answer posted
        // after io has stopped is never sent.
        impl_->pool.join();
    }
}

}  // namespace domectl::web
