// SPDX-License-Identifier: Apache-2.0
#include "onvif/discovery.hpp"

#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <iostream>
#include <sys/random.h>

#include <cerrno>
#include <thread>

#include "errors.hpp"
#include "onvif/onvif_device.hpp"
#include "onvif/soap_message.hpp"

namespace domectl::onvif {

namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using boost::system::error_code;

// Answers discovery probes on a background thread: datagrams come in on one or two UDP sockets,
// matching probes are answered to their sender, and Hello and Bye go to the group. A datagram
// passes from receive to answer, which parses it, compares types and scopes, applies the rate
// limit and sends a reply built from description and sequence. start queues the first reads and
// sends Hello before the thread exists; stop joins the thread before it sends Bye. That order
// matters because the sending socket, the rate counters and the warning flag have no lock and rely
// on one thread using them at a time.
constexpr const char* GROUP = "239.255.255.250";
constexpr std::string_view DISCOVERY_NAMESPACE = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
// An IPv4 UDP payload is shorter than this, so a datagram is read whole and not cut off at the end
// of the buffer.
constexpr std::size_t DATAGRAM = 65536;
constexpr int ANSWERS_PER_SECOND = 50;

// A fresh urn:uuid (version 4) for each message, from the system's random
// source.
std::string message_id() {
    std::uint8_t bytes[16] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t count = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (count < 0 && errno != EINTR) {
            break;
        }
        // A call interrupted by a signal counts as zero bytes, so the loop asks again for the same
        // rest; a short read moves on by what it got.
        got += count > 0 ? static_cast<std::size_t>(count) : 0;
    }
    // The version and variant bits are fixed by the UUID format: a byte 6 of 0xa7 becomes 0x47,
    // and a byte 8 of 0xff becomes 0xbf.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text = "urn:uuid:";
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        // Hyphens go in before bytes 4, 6, 8 and 10, which gives the usual groups of 8, 4, 4, 4
        // and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 15];
    }
    return text;
}

// An IPv4 address written out (asio's to_string takes the C library's).
std::string dotted(const asio::ip::address_v4& address) {
    const auto bytes = address.to_bytes();
    return std::to_string(bytes[0]) + '.' + std::to_string(bytes[1]) + '.' +
           std::to_string(bytes[2]) + '.' + std::to_string(bytes[3]);
}

// Scope matching as WS-Discovery's default rule (RFC 3986 prefixes): each
// scope asked for is one of ours or a leading part of one, segment by segment.
bool scopes_match(std::string_view asked, const std::vector<std::string>& ours) {
    std::size_t at = 0;
    while (at < asked.size()) {
        const std::size_t start = asked.find_first_not_of(" \t\r\n", at);
        if (start == std::string_view::npos) {
            break;
        }
        // For the last word find_first_of gives npos; taking the smaller value makes it end at the
        // end of the text.
        const std::size_t end = std::min(asked.find_first_of(" \t\r\n", start), asked.size());
        std::string_view scope = asked.substr(start, end - start);
        // A trailing slash would break the comparison below, which looks for the slash right after
        // the prefix. The size check keeps a lone "/" from becoming an empty scope.
        while (scope.size() > 1 && scope.back() == '/') {
            scope.remove_suffix(1);
        }
        const bool found = std::any_of(ours.begin(), ours.end(), [&](const std::string& own) {
            // The character after the prefix must be a slash, so that whole segments match: a
            // scope ending in "/type" matches one of ours ending in "/type/ptz", while one ending
            // in "/ty" does not. Equality is tested first, so the index stays inside the string.
            return own == scope || (own.starts_with(scope) && own[scope.size()] == '/');
        });
        if (!found) {
            return false;
        }
        at = end;
    }
    return true;
}

// Types asked for: none, or one this device is.
bool types_match(std::string_view asked) {
    std::size_t at = 0;
    bool any = false;
    while (at < asked.size()) {
        const std::size_t start = asked.find_first_not_of(" \t\r\n", at);
        if (start == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(asked.find_first_of(" \t\r\n", start), asked.size());
        std::string_view type = asked.substr(start, end - start);
        // The prefix is the sender's own choice, so just the part after the colon is compared:
        // "dn:NetworkVideoTransmitter" and "x:NetworkVideoTransmitter" count alike.
        type = type.substr(type.find(':') == std::string_view::npos ? 0 : type.find(':') + 1);
        if (type == "NetworkVideoTransmitter" || type == "Device") {
            return true;
        }
        any = true;
        at = end;
    }
    // Reaching this point with any set means that types were named and none was ours; an empty or
    // blank list matches.
    return !any;
}

// Puts a new message id into each envelope. The header and body go in as markup, so callers must
// have escaped the values inside them.
std::string discovery_envelope(const std::string& header, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
           "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\">"
           "<env:Header><wsa:MessageID>" +
           message_id() + "</wsa:MessageID>" + header + "</env:Header><env:Body>" + body +
           "</env:Body></env:Envelope>\n";
}

}  // namespace

struct Discovery::Impl {
    explicit Impl(DiscoverySettings given) : settings(std::move(given)), unicast(io), group(io) {}

    // Each socket has a datagram buffer and a sender of its own: both may
    // have a datagram read before either's handler runs.
    struct Receiver {
        explicit Receiver(udp::socket& from) : socket(from) {}
        udp::socket& socket;
        udp::endpoint sender;
        std::array<char, DATAGRAM> buffer{};
    };

    // Queues one read and, from its handler, the next, so each socket has one read outstanding at
    // a time. The handler keeps a reference to the receiver and this, so both must outlive the io
    // context's run.
    void receive(Receiver& receiver) {
        receiver.socket.async_receive_from(
            asio::buffer(receiver.buffer), receiver.sender,
            [this, &receiver](error_code error, std::size_t size) {
                // An aborted read means the socket was closed or the read cancelled, so the chain
                // ends here. After other errors the read is queued again, so that one failed
                // datagram does not end the listening.
                if (error == asio::error::operation_aborted) {
                    return;
                }
                if (!error) {
                    answer(std::string_view(receiver.buffer.data(), size), receiver.sender);
                }
                receive(receiver);
            });
    }

    // The address a client at peer reaches the device service on.
    std::string xaddrs(const udp::endpoint& peer) {
        std::string host = settings.host;
        if (host == "0.0.0.0") {
            // The address the system would send from, towards the peer.
            udp::socket probe(io);
            error_code error;
            probe.open(udp::v4(), error);
            if (!error) {
                // Connecting a UDP socket sends nothing; it makes the system pick a route, and
                // with it the local address that is read back below.
                probe.connect(peer, error);
            }
            const udp::endpoint local = error ? udp::endpoint() : probe.local_endpoint(error);
            host = error ? "127.0.0.1" : dotted(local.address().to_v4());
        }
        return "http://" + host + ":" + std::to_string(settings.http_port) +
               std::string(DEVICE_PATH);
    }

    // The part that Hello and ProbeMatch share. The peer matters because the address given depends
    // on who will use it when the host is the wildcard.
    std::string description(const udp::endpoint& peer) {
        std::string scopes;
        for (const std::string& scope : settings.scopes) {
            scopes += (scopes.empty() ? "" : " ") + escaped(scope);
        }
        return "<wsa:EndpointReference><wsa:Address>" + settings.endpoint +
               "</wsa:Address></wsa:EndpointReference>"
               "<wsd:Types>dn:NetworkVideoTransmitter tds:Device</wsd:Types><wsd:Scopes>" +
               scopes + "</wsd:Scopes><wsd:XAddrs>" + escaped(xaddrs(peer)) +
               "</wsd:XAddrs><wsd:MetadataVersion>1</wsd:MetadataVersion>";
    }

    // The number is raised before it is written, so the first message carries 1, and Hello,
    // answers and Bye all draw on the same count.
    std::string sequence() {
        return "<wsd:AppSequence InstanceId=\"" + std::to_string(instance) +
               "\" MessageNumber=\"" + std::to_string(++message_number) + "\"/>";
    }

    void answer(std::string_view datagram, const udp::endpoint& peer) {
        try {
            const SoapMessage probe{datagram};
            // The namespace is compared too, since an element named Probe from another vocabulary
            // is not a discovery request.
            if (probe.action() != "Probe" || probe.action_namespace() != DISCOVERY_NAMESPACE) {
                return;
            }
            if (!types_match(child_text(probe.action_element(), "Types").value_or("")) ||
                !scopes_match(child_text(probe.action_element(), "Scopes").value_or(""),
                              settings.scopes)) {
                return;
            }
            const auto now = std::chrono::steady_clock::now();
            // The window starts with the first matching probe after the previous one has run for a
            // second. Probes that do not match return earlier and use up nothing.
            if (now - window_start >= std::chrono::seconds(1)) {
                window_start = now;
                answers = 0;
            }
            // Of 60 matching probes in one window, the first 50 are answered and the last 10
            // dropped without a reply.
            if (++answers > ANSWERS_PER_SECOND) {
                return;
            }
            // The prober pairs the reply with its probe by this id. It is text from the network,
            // hence the escaping below.
            const std::string relates = probe.header_text("MessageID");
            const std::string reply = discovery_envelope(
                "<wsa:RelatesTo>" + escaped(relates) +
                    "</wsa:RelatesTo><wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/"
                    "role/anonymous</wsa:To><wsa:Action>"
                    "http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>" +
                    sequence(),
                "<wsd:ProbeMatches><wsd:ProbeMatch>" + description(peer) +
                    "</wsd:ProbeMatch></wsd:ProbeMatches>");
            error_code ignored;
            unicast.send_to(asio::buffer(reply), peer, 0, ignored);
        } catch (const SoapError&) {
            // Not a probe of ours: not answered.
        }
    }

    // Sends Hello or Bye from the unicast socket, whose outgoing interface start has fixed. It
    // does nothing unless that succeeded. The action becomes an element name and the end of a URI,
    // so it must be a plain name.
    void announce(const char* action, bool with_description) {
        if (!announcing) {
            return;
        }
        const udp::endpoint to(asio::ip::make_address_v4(GROUP),
                               static_cast<unsigned short>(settings.port));
        const std::string body =
            with_description ? description(to)
                             : "<wsa:EndpointReference><wsa:Address>" + settings.endpoint +
                                   "</wsa:Address></wsa:EndpointReference>";
        const std::string message = discovery_envelope(
            "<wsa:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To><wsa:Action>"
            "http://schemas.xmlsoap.org/ws/2005/04/discovery/" +
                std::string(action) + "</wsa:Action>" + sequence(),
            "<wsd:" + std::string(action) + ">" + body + "</wsd:" + std::string(action) + ">");
        error_code error;
        unicast.send_to(asio::buffer(message), to, 0, error);
        // One warning is enough: start sets the same flag when joining the group fails, and then a
        // failed Hello adds no second message.
        if (error && !multicast_warned) {
            multicast_warned = true;
            std::cerr << "domectl: warning: discovery: cannot send to " << GROUP << ": "
                      << error.message() << "; unicast probes are still answered\n";
        }
    }

    DiscoverySettings settings;
    // Declared before the sockets, which are built on it, and so destroyed after them; likewise
    // the receivers below refer to sockets that must already exist.
    asio::io_context io{1};
    udp::socket unicast;
    udp::socket group;
    Receiver from_unicast{unicast};
    Receiver from_group{group};
    std::thread thread;
    std::chrono::steady_clock::time_point window_start{};
    int answers = 0;
    // Taken once at construction, so a later run gets a higher value and listeners can tell its
    // message numbers, which start again at 1, from the earlier ones.
    std::uint64_t instance = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count());
    std::atomic<std::uint64_t> message_number{0};
    bool multicast_warned = false;
    bool announcing = false;
    bool started = false;
};

Discovery::Discovery(DiscoverySettings settings)
    : impl_(std::make_unique<Impl>(std::move(settings))) {}

Discovery::~Discovery() { stop(); }

void Discovery::start() {
    Impl& impl = *impl_;
    const bool wildcard = impl.settings.host == "0.0.0.0";
    error_code error;
    const asio::ip::address_v4 own =
        wildcard ? asio::ip::address_v4::any() : asio::ip::make_address_v4(impl.settings.host, error);
    if (error) {
        throw IoError("discovery: " + impl.settings.host + " is not an IPv4 address");
    }
    const auto port = static_cast<unsigned short>(impl.settings.port);
    const auto group_address = asio::ip::make_address_v4(GROUP);
    impl.unicast.open(udp::v4(), error);
    if (!error) {
        // Set before bind, where it takes effect; it lets another socket that also sets it share
        // the port.
        impl.unicast.set_option(udp::socket::reuse_address(true), error);
    }
    if (!error) {
        impl.unicast.bind(udp::endpoint(own, port), error);
    }
    if (error) {
        throw IoError("discovery: cannot listen on UDP port " + std::to_string(port) + ": " +
                      error.message() + " (--no-discovery goes without)");
    }
    // The group's datagrams reach a socket bound to the group or to any
    // address: a second socket when the served address is a single one.
    udp::socket& joined = wildcard ? impl.unicast : impl.group;
    if (!wildcard) {
        joined.open(udp::v4(), error);
        if (!error) {
            joined.set_option(udp::socket::reuse_address(true), error);
        }
        if (!error) {
            joined.bind(udp::endpoint(group_address, port), error);
        }
    }
    if (!error) {
        joined.set_option(asio::ip::multicast::join_group(group_address, own), error);
    }
    if (error) {
        impl.multicast_warned = true;
        std::cerr << "domectl: warning: discovery: cannot join " << GROUP << " on "
                  << impl.settings.host << ": " << error.message()
                  << "; unicast probes to port " << std::to_string(port) << " are still answered\n";
        // Whether this socket is open decides below if reads are queued on it, so after a failed
        // join it is closed.
        if (!wildcard && impl.group.is_open()) {
            impl.group.close();
        }
    }
    // What goes to the group leaves by the served address's interface, or
    // not at all: never by another one.
    error_code outbound;
    impl.unicast.set_option(asio::ip::multicast::outbound_interface(own), outbound);
    if (!outbound) {
        // One hop keeps Hello and Bye on the local link, as routers do not pass them on.
        impl.unicast.set_option(asio::ip::multicast::hops(1), outbound);
    }
    impl.announcing = !outbound;
    // The reads are queued before the thread starts, because run returns at once when the context
    // has no work.
    impl.receive(impl.from_unicast);
    if (impl.group.is_open()) {
        impl.receive(impl.from_group);
    }
    impl.announce("Hello", true);
    impl.started = true;
    impl.thread = std::thread([&impl] { impl.io.run(); });
}

void Discovery::stop() {
    Impl& impl = *impl_;
    if (!impl.started) {
        // A start that threw has not set the flag, so the destructor has no thread to join; a
        // second stop ends here too.
        return;
    }
    impl.started = false;
    // The pending reads would keep run going for ever; stop makes it return without waiting for
    // them.
    impl.io.stop();
    impl.thread.join();
    // The thread is gone but the socket is still open, so Bye can be sent from here without
    // sharing it.
    impl.announce("Bye", false);
}

}  // namespace domectl::onvif
