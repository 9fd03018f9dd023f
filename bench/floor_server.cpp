// SPDX-License-Identifier: Apache-2.0
// The floor serve is measured against (bench/serve_floor.py): a minimal
// Boost.Beast server, one I/O thread, kept-alive connections, that answers
// every GET with a body of the size given and every POST with a small one,
// as little work as an HTTP/1.1 answer takes.
//
//     floor_server PORT GET_BODY_BYTES

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// main fills this body once, before any connection is accepted, and sessions only copy from it.
// accept hands each new socket to a Session, which alternates one read and one write until an
// error or a response without keep-alive ends it. All handlers run inside io.run() on one thread,
// so nothing here needs a lock.
std::string get_body;

// Owned only by its pending handler: when that starts no further operation, the session is
// destroyed and its socket closes.
class Session : public std::enable_shared_from_this<Session> {
  public:
    explicit Session(tcp::socket socket) : stream_(std::move(socket)) {}

    void read() {
        // Drops the previous request's fields and body; buffer_ stays, as it may already hold
        // bytes of the next request.
        request_ = {};
        http::async_read(stream_, buffer_, request_,
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             if (!error) {
                                 self->answer();
                             }
                         });
    }

  private:
    void answer() {
        response_ = {http::status::ok, request_.version()};
        response_.set(http::field::content_type, "application/json");
        response_.body() = request_.method() == http::verb::get ? get_body : R"({"held":true})";
        response_.keep_alive(request_.keep_alive());
        // Derives Content-Length from the body, 13 for the small one, so it must follow the body's
        // assignment.
        response_.prepare_payload();
        http::async_write(stream_, response_,
                          [self = shared_from_this()](beast::error_code error, std::size_t) {
                              if (!error && self->response_.keep_alive()) {
                                  self->read();
                              }
                          });
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
    http::response<http::string_body> response_;
};

void accept(tcp::acceptor& acceptor) {
    acceptor.async_accept([&acceptor](beast::error_code error, tcp::socket socket) {
        if (!error) {
            socket.set_option(tcp::no_delay(true));
            std::make_shared<Session>(std::move(socket))->read();
        }
        // Re-armed after a failed accept too, which keeps io.run() from running out of work.
        accept(acceptor);
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: floor_server PORT GET_BODY_BYTES\n");
        return 2;
    }
    get_body.assign(std::strtoul(argv[2], nullptr, 10), 'x');
    asio::io_context io{1};
    tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"),
                                static_cast<unsigned short>(std::atoi(argv[1]))});
    accept(acceptor);
    std::printf("listening\n");
    // The acceptor already listens here; flushing lets a process reading through a pipe see the
    // line at once.
    std::fflush(stdout);
    io.run();
}
