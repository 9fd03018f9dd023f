// SPDX-License-Identifier: Apache-2.0
#include "web/web_api.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <nlohmann/json.hpp>
#include <string_view>

#include "errors.hpp"
#include "host/addresses.hpp"
#include "host/joystick_mapping.hpp"
#include "host/key_bindings.hpp"
#include "host/keyboard_control.hpp"
#include "web/api_input.hpp"
#include "web/page_files.hpp"

namespace domectl::web {

using nlohmann::json;

namespace {

// The sizes are compared first because std::equal reads as far into b as a is long. The casts keep
// a negative char out of std::tolower, where it would be undefined.
bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// An address written as digits and dots, or in brackets: never a DNS name.
bool ip_literal(std::string_view host) {
    // The search starts after the opening bracket, and the first character outside the set must be
    // the closing one at the very end: in "[::1]" that is index 4 of 5 characters.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        return host.find_first_not_of("0123456789abcdefABCDEF:.", 1) == host.size() - 1;
    }
    return !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

ApiReply json_reply(int status, const json& body) {
    ApiReply reply;
    reply.status = status;
    reply.body = body.dump();
    return reply;
}

ApiReply error_reply(int status, const std::string& message) {
    return json_reply(status, {{"error", message}});
}

// A 405 must name the methods that are allowed, so the Allow header goes with the message.
ApiReply wrong_method(const char* allowed) {
    ApiReply reply = error_reply(405, std::string("method not allowed; use ") + allowed);
    reply.headers.emplace_back("Allow", allowed);
    return reply;
}

// "application/json", with or without parameters ("; charset=utf-8").
bool json_content(const std::optional<std::string>& content_type) {
    if (!content_type) {
        return false;
    }
    std::string_view type = *content_type;
    // Without a semicolon find() gives npos and substr() keeps the whole text. Spaces left before
    // one, as in "application/json ; charset=utf-8", are trimmed below so that the comparison
    // still matches.
    type = type.substr(0, type.find(';'));
    while (!type.empty() && type.back() == ' ') {
        type.remove_suffix(1);
    }
    return same_text(type, "application/json");
}

// What the page would otherwise spell: the driver's command numbers, the
// speeds of the keys and sticks, the ranges of a mapping.
json constants() {
    json elements = json::array();
    for (const std::string_view id : clickable_elements()) {
        elements.push_back(id);
    }
    // Braces decide the JSON here: a list of pairs that each begin with a string becomes an
    // object, while two numbers, as for dead_zone, become an array of lowest and highest. The
    // renewal time is the same constant by which Steering lets a hold lapse.
    return {{"commands",
             {{"focus", SPEED_DOME_COMMAND_FOCUS},
              {"iris", SPEED_DOME_COMMAND_IRIS},
              {"iris_sequence_off", SPEED_DOME_COMMAND_IRIS_SEQUENCE_OFF},
              {"iris_sequence_on", SPEED_DOME_COMMAND_IRIS_SEQUENCE_ON},
              {"preset_a", SPEED_DOME_COMMAND_PRESET_A},
              {"preset_b", SPEED_DOME_COMMAND_PRESET_B}}},
            {"speed",
             {{"full", SPEED_HIGHEST},
              {"step", SPEED_STEP},
              {"lowest", SPEED_LOWEST},
              {"highest", SPEED_HIGHEST},
              {"at_start", SPEED_AT_START},
              {"slowest_moving", SPEED_SLOWEST_MOVING}}},
            {"renewal_ms", std::chrono::milliseconds(motion::RENEWAL_LIMIT).count()},
            {"mapping",
             {{"dead_zone", {DEAD_ZONE_LOWEST, DEAD_ZONE_HIGHEST}},
              {"curve", {CURVE_LOWEST, CURVE_HIGHEST}},
              {"input", {0, INPUT_HIGHEST}},
              {"preset", {PRESET_FIRST, PRESET_LAST}},
              {"panel", elements}}}};
}

}  // namespace

std::string ServedAddress::authority() const { return host + ':' + std::to_string(port); }

// This looks at the text alone and so relies on host being a literal, which parse_served_address()
// makes sure of; a DNS name could begin with the same characters.
bool ServedAddress::loopback() const { return host.starts_with("127.") || host == "[::1]"; }

bool ServedAddress::wildcard() const { return host == "0.0.0.0" || host == "[::]"; }

// The last colon parts host from port, since an IPv6 host has colons of its own: "[::1]:8080"
// gives "[::1]" and "8080". The brackets stay in host, so authority() puts the same text together
// again.
std::optional<ServedAddress> parse_served_address(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view host = text.substr(0, colon);
    const std::string_view port = text.substr(colon + 1);
    // At most five digits reach std::stoi, so the largest number is 99999: it fits an int and
    // cannot throw. The range check after it then refuses 0 and what lies above 65535.
    if (!ip_literal(host) || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const int number = std::stoi(std::string(port));
    if (number < 1 || number > 65535) {
        return std::nullopt;
    }
    return ServedAddress{std::string(host), number, {}};
}

// Both descriptions are rendered once and kept as text. What changes while serving, the state of
// the lines, is added by driver_answer() for each request.
WebApi::WebApi(ServedAddress served, const DriverLibrary& driver,
               const CapabilitiesDocument& capabilities, BenchLines& lines)
    : served_(std::move(served)),
      driver_body_(driver_description(driver, capabilities, lines)),
      keys_body_(key_table_description()),
      lines_(lines) {}

// The port must match in every case; only the name may differ from the served one. When serving
// "[::1]:8080", "localhost:8080" ends with ":8080", which leaves "localhost", accepted because the
// served address is loopback.
bool WebApi::host_allowed(const std::optional<std::string>& host) const {
    if (!host) {
        return false;
    }
    if (same_text(*host, served_.authority())) {
        return true;
    }
    const std::string port = ':' + std::to_string(served_.port);
    if (!host->ends_with(port)) {
        return false;
    }
    const std::string_view name = std::string_view(*host).substr(0, host->size() - port.size());
    // localhost never leaves the machine; any other name could be rebound.
    if (served_.loopback() && same_text(name, "localhost")) {
        return true;
    }
    // On every address: this machine by any of its own, or as localhost.
    if (served_.wildcard()) {
        return same_text(name, "localhost") ||
               std::any_of(served_.own_hosts.begin(), served_.own_hosts.end(),
                           [name](const std::string& own) { return same_text(name, own); });
    }
    return false;
}

// The Host check must come first: it refuses a missing Host, so the Origin check may dereference
// it. Origin is compared with the Host just accepted, not with the served address, so a page
// opened as localhost matches itself. A request without an Origin, as a script sends it, passes.
std::optional<ApiReply> WebApi::refusal(const ApiRequest& request) const {
    if (!host_allowed(request.host)) {
        return error_reply(
            403, "the Host header does not name this server (" + served_.authority() + ")");
    }
    // Cross-site requests carry their site's origin; the page's own carry
    // ours. An empty one is no origin of ours either.
    if (request.origin && !same_text(*request.origin, "http://" + *request.host)) {
        return error_reply(403, "requests from other sites are refused");
    }
    return std::nullopt;
}

// Null means not answered here, and the request must go through handle(). What is not a POST to a
// dome is answered in full: even a GET of a dome's path gets its 405 from dome_request() before
// any lock or line is touched.
std::optional<ApiReply> WebApi::answer_at_once(const ApiRequest& request) const {
    constexpr std::string_view domes = "/api/domes/";
    if (request.method != "POST" || !request.path.starts_with(domes)) {
        return handle(request);
    }
    // A held move renewed, the page's most frequent request, changes only
    // the time of its hold; anything else goes the whole way.
    constexpr std::string_view move = "/move";
    // A failed check gives null instead of an error, so that the status and wording of each
    // refusal come from handle() alone.
    if (!request.path.ends_with(move) || refusal(request) || !json_content(request.content_type)) {
        return std::nullopt;
    }
    try {
        // What stands between prefix and suffix is the address: "/api/domes/3/move" has 17
        // characters, less 11 and 5 leaves the one of "3".
        const std::optional<DomeAddress> address = parse_address(
            request.path.substr(domes.size(), request.path.size() - domes.size() - move.size()));
        if (!address || !lines_.offers(*address)) {
            return std::nullopt;
        }
        const motion::Demand input = read_move(request.body);
        // As steered_request() does it, with neither lock waited for: the
        // hand that holds the dome renews its demand.
        const std::unique_lock lock(steering_mutex_, std::try_to_lock);
        // Another request may hold this lock while it waits for the bench, so a failed try means
        // leaving at once, before the steering state is read.
        if (!lock.owns_lock()) {
            return std::nullopt;
        }
        const Hand hand = hand_of(request.hand);
        const auto now = Steering::Clock::now();
        publish_holder(*address);
        if (steering_.refusal(*address, hand, true, now)) {
            return std::nullopt;
        }
        // An empty result means the bench did not take this as a renewal. Nothing is recorded
        // then, and the null at the end sends the request the whole way.
        if (const std::optional<bool> held =
                lines_.of(*address).renew(*address, input.pan, input.tilt, input.zoom)) {
            steering_.record(*address, hand, Part::demand, true, now);
            publish_holder(*address);
            return json_reply(200, {{"held", *held}});
        }
    } catch (const BadInput&) {
        // Said by handle().
    }
    return std::nullopt;
}

// The refusal comes before any look at the path, so a foreign request gets the same 403 whether
// the path exists or not. Page files are tried next, then the API's fixed paths, then the domes;
// what is left is a 404.
ApiReply WebApi::handle(const ApiRequest& request) const {
    if (std::optional<ApiReply> refused = refusal(request)) {
        return *refused;
    }

    const std::string& path = request.path;
    if (const EmbeddedFile* file = page_file(path)) {
        if (request.method != "GET") {
            return wrong_method("GET");
        }
        ApiReply reply;
        reply.content_type = content_type_of(file->name);
        const bool gzipped = request.gzip && !file->gzipped.empty();
        reply.body = gzipped ? file->gzipped : file->bytes;
        if (gzipped) {
            reply.headers.emplace_back("Content-Encoding", "gzip");
        }
        // A cache between must not hand the gzipped form to another.
        reply.headers.emplace_back("Vary", "Accept-Encoding");
        return reply;
    }
    if (path == "/api/keys") {
        if (request.method != "GET") {
            return wrong_method("GET");
        }
        ApiReply reply;
        reply.body = keys_body_;
        return reply;
    }
    if (path == "/api/mapping/check") {
        if (request.method != "POST") {
            return wrong_method("POST");
        }
        if (!json_content(request.content_type)) {
            return error_reply(415, "the body must be sent as Content-Type: application/json");
        }
        // The console's own reader: the page refuses what interactive
        // refuses, in the same words.
        try {
            // The mapping is read, written out again in its normal form and parsed, so that the
            // answer holds it as a JSON object and not as a string of JSON. Only a MappingError
            // becomes a 400.
            return json_reply(
                200, {{"mapping", json::parse(mapping_text(read_mapping(request.body, "page")))}});
        } catch (const MappingError& error) {
            return error_reply(400, error.what());
        }
    }
    if (path == "/api/driver" || path == "/api/events") {
        if (request.method != "GET") {
            return wrong_method("GET");
        }
        ApiReply reply;
        // For the events only the flag is set and the body stays empty: the server writes the
        // stream from the hub.
        reply.event_stream = path == "/api/events";
        if (!reply.event_stream) {
            reply.body = driver_answer();
        }
        return reply;
    }

    // /api/domes/N/VERB
    constexpr std::string_view domes = "/api/domes/";
    if (path.starts_with(domes)) {
        // For "3/move" the address is "3" and the verb "move". The split is at the first slash, so
        // "3/move/x" has the verb "move/x", which matches none and ends in the 404.
        const std::string rest = path.substr(domes.size());
        const std::size_t slash = rest.find('/');
        if (slash != std::string::npos) {
            const std::string verb = rest.substr(slash + 1);
            if (verb == "move" || verb == "execute" || verb == "event" || verb == "take") {
                return dome_request(request, rest.substr(0, slash), verb);
            }
        }
    }
    return error_reply(404, "no such path");
}

// The verb has been checked by handle(); steered_request() counts on that, as it takes whatever is
// not take, move or execute for an event. Exceptions become statuses here, and the handler for
// std::exception must stay last, or it would take the more particular ones.
ApiReply WebApi::dome_request(const ApiRequest& request, const std::string& address_text,
                              const std::string& verb) const {
    if (request.method != "POST") {
        return wrong_method("POST");
    }
    if (!json_content(request.content_type)) {
        return error_reply(415, "the body must be sent as Content-Type: application/json");
    }
    try {
        const std::optional<DomeAddress> parsed = parse_address(address_text);
        if (!parsed) {
            throw BadInput(address_expected(address_text));
        }
        const DomeAddress address = *parsed;
        if (!lines_.offers(address)) {
            throw BadInput("dome " + std::to_string(address) + " is not one of the domes offered");
        }
        // This stands before the body is read, so with the line down even a malformed body is
        // answered 503, not 400.
        if (lines_.of(address).line_state() == "down") {
            return error_reply(503, "the line is down: nothing can be sent until it is back");
        }
        return steered_request(request, address, verb);
    } catch (const BadInput& error) {
        return error_reply(400, error.what());
    } catch (const LineBusy& error) {
        ApiReply reply = error_reply(503, error.what());
        // A busy line is expected to come free soon, so this 503 tells the client to try again
        // after a second; the one for a line that is down gives no such time.
        reply.headers.emplace_back("Retry-After", "1");
        return reply;
    } catch (const std::exception& error) {
        // The line failed; the request may have gone out in part.
        return error_reply(500, error.what());
    }
}

namespace {

// A panel key that pans or tilts while it is held down.
std::optional<Part> direction_part(const std::string& id) {
    // West and east share one part, as north and south do: a hand holds an axis, and the release
    // of either key ends its hold on it.
    if (id == SPEED_DOME_ELEMENT_WEST || id == SPEED_DOME_ELEMENT_EAST) {
        return Part::pan_key;
    }
    if (id == SPEED_DOME_ELEMENT_NORTH || id == SPEED_DOME_ELEMENT_SOUTH) {
        return Part::tilt_key;
    }
    return std::nullopt;
}

}  // namespace

// Read, checked against who steers the dome, acted on, recorded.
ApiReply WebApi::steered_request(const ApiRequest& request, DomeAddress address,
                                 const std::string& verb) const {
    const Hand hand = hand_of(request.hand);
    // The time is taken before the lock is waited for, so a hold counts from here and not from the
    // end of the wait. If another request renews the claim meanwhile, the difference in holder()
    // is negative, which still counts as held.
    const auto now = Steering::Clock::now();
    Bench& bench = lines_.of(address);
    // The lock is kept through the bench call, so that check, act and record are one step.
    // Otherwise two hands could both find the dome free and both set it going.
    const std::lock_guard lock(steering_mutex_);
    // A hold lapsed since the last request is seen here, and said.
    publish_holder(address);
    // What the request does, and the answer of one that ends what its hand
    // does not have going: nothing to stop, nothing sent.
    Part part = Part::once;
    bool going = true;
    json idle = json::object();
    motion::Demand move;
    ExecuteInput execute;
    EventInput event;
    if (verb == "take") {
        // This must come before take(), so that a body it refuses leaves the present holder's
        // claim as it was.
        read_take(request.body);
        // What the hand before had going stops.
        for (const Part going_part : steering_.take(address, hand, now)) {
            switch (going_part) {
            case Part::demand:
                bench.move(address, 0, 0, 0);
                break;
            case Part::focus:
                bench.execute(address, SPEED_DOME_COMMAND_FOCUS, 0);
                break;
            case Part::iris:
                bench.execute(address, SPEED_DOME_COMMAND_IRIS, 0);
                break;
            case Part::pan_key:
                // The part does not tell which of the two keys was down, so west stands for the
                // pan axis, and north below for tilt.
                bench.event(address, SPEED_DOME_ELEMENT_WEST, false);
                break;
            case Part::tilt_key:
                bench.event(address, SPEED_DOME_ELEMENT_NORTH, false);
                break;
            // take() never lists this part, since record() sets no bit for it.
            case Part::once:
                break;
            }
        }
        publish_holder(address);
        return json_reply(200, json::object());
    }
    if (verb == "move") {
        move = read_move(request.body);
        part = Part::demand;
        // A move at rest is the end of a demand, not a new one, so it passes refusal() whoever
        // holds the dome.
        going = !move.rest();
        idle = {{"held", false}};
    } else if (verb == "execute") {
        execute = read_execute(request.body);
        if (execute.command == SPEED_DOME_COMMAND_FOCUS ||
            execute.command == SPEED_DOME_COMMAND_IRIS) {
            // Focus and iris run on until they are sent the value 0, so each has a part of its
            // own. Other commands stay a single act with going true, whatever their value, and are
            // refused while another hand holds the dome.
            part = execute.command == SPEED_DOME_COMMAND_FOCUS ? Part::focus : Part::iris;
            going = execute.value != 0;
        }
        idle = {{"result", 0}};
    } else {
        event = read_event(request.body);
        if (!bench.has_element(event.id)) {
            throw BadInput("no panel element '" + shown(event.id) + "'");
        }
        part = direction_part(event.id).value_or(Part::once);
        // A checkable element's release unchecks it: an act of its own.
        going = event.press || (part == Part::once && event.id == SPEED_DOME_ELEMENT_TOGGLE);
    }
    // Only a request that sets something going or acts can be refused here. Nothing has been sent
    // yet, so a 409 leaves the dome as it was.
    if (const std::optional<std::string> refused = steering_.refusal(address, hand, going, now)) {
        return error_reply(409, *refused);
    }
    // An end from a hand that lost the dome must not stop the new holder. If the keys take over
    // from gamepad 1 and its stick is then let go, its move at rest is answered {"held": false}
    // and no frame goes out.
    if (const std::optional<Hand> held = steering_.holder(address, now);
        !going && held && *held != hand) {
        return json_reply(200, idle);
    }
    json answer = json::object();
    if (verb == "move") {
        answer = {{"held", bench.move(address, move.pan, move.tilt, move.zoom)}};
    } else if (verb == "execute") {
        answer = {{"result", bench.execute(address, execute.command, execute.value)}};
    } else {
        bench.event(address, event.id, event.press);
    }
    // This is reached only when the bench call has returned. If it throws, the claim stays as it
    // was before the request, and dome_request() answers with the error.
    steering_.record(address, hand, part, going, now);
    publish_holder(address);
    return json_reply(200, answer);
}

// Callers must hold steering_mutex_, as this both reads and changes the steering state. It speaks
// only when the holder differs from the one last said, so renewals publish nothing. A dome not
// asked about before starts as held by no one, which is not announced either.
void WebApi::publish_holder(DomeAddress address) const {
    const std::optional<Hand> held = steering_.holder(address, Steering::Clock::now());
    std::optional<Hand>& said = holders_said_[address];
    if (held == said) {
        return;
    }
    said = held;
    // The key carries the address, for example "steering 3", so each dome has a latest message of
    // its own and does not replace another's. A free dome is told with null for both holder and
    // client.
    lines_.hub().publish_latest("steering " + std::to_string(address),
                                {{"type", "steering"},
                                 {"address", address},
                                 {"holder", held ? json(held->source) : json(nullptr)},
                                 {"client", held ? json(held->client) : json(nullptr)}});
}

// The kept description loses its closing brace and the fresh object its opening one, with a comma
// between: {"a":1} and {"b":2} become {"a":1,"b":2}. Both must therefore be objects with at least
// one field, and share no field name.
std::string WebApi::driver_answer() const {
    // The lines as they are now; "line_state" is the one line's, or with
    // several, down while any is.
    json lines = json::array();
    bool all_up = true;
    for (std::size_t i = 0; i < lines_.count(); ++i) {
        const Bench& bench = lines_.bench(i);
        const LineGiven& given = lines_.given(i);
        // The state is read once per line, so that the fields made from it agree within a row. A
        // line being reopened is told as "down", with reopening true to tell it from one that is
        // simply down.
        const motion::LineState state = bench.line_condition();
        const std::string reason = bench.line_reason();
        all_up = all_up && state == motion::LineState::up;
        lines.push_back({{"line", i + 1},
                         {"port", given.port ? json(*given.port) : json(nullptr)},
                         {"domes", given.addresses},
                         {"state", state == motion::LineState::up ? "up" : "down"},
                         {"reopening", state == motion::LineState::reopening},
                         // A line just back may not have forgotten its loss yet.
                         {"reason", state == motion::LineState::up || reason.empty()
                                        ? json(nullptr)
                                        : json(reason)}});
    }
    const json now = {{"line_state", all_up ? "up" : "down"}, {"lines", lines}};
    // The description is a JSON object: its fields and these, in one.
    return driver_body_.substr(0, driver_body_.size() - 1) + ',' +
           now.dump(-1, ' ', false, json::error_handler_t::replace).substr(1);
}

std::string driver_description(const DriverLibrary& driver,
                               const CapabilitiesDocument& capabilities,
                               const BenchLines& lines) {
    json models = json::array();
    // The list ends with a null pointer, and may itself be null; either way models stays an array,
    // if an empty one.
    if (const char* const* list = driver.getModelList(nullptr)) {
        for (; *list != nullptr; ++list) {
            models.push_back(*list);
        }
    }
    // The doubled braces make an object with one field; a single pair would become an array of
    // two. The fields first and last are there only when the capabilities give the presets'
    // bounds, so a reader must expect them to be absent.
    json presets = {{"range", capabilities.preset_range}};
    if (capabilities.presets) {
        presets["first"] = capabilities.presets->first;
        presets["last"] = capabilities.presets->second;
    }
    json supports = json::object();
    for (const auto& [name, value] : capabilities.supports) {
        supports[name] = value;
    }
    json parameters = json::array();
    // An array keeps the parameters in the order they were given; a JSON object would sort them by
    // name.
    for (const DriverParameter& parameter : capabilities.parameters) {
        parameters.push_back({{"name", parameter.name}, {"default", parameter.default_value}});
    }
    // Each dome's line, by its number from 1.
    json line_of = json::object();
    // The index counts from 0, so the first line is told as 1. This must agree with the "line"
    // field in driver_answer(), by which a client finds a dome's line. JSON keys are strings,
    // hence the address as text.
    for (const DomeAddress address : lines.addresses()) {
        line_of[std::to_string(address)] = lines.line_of(address) + 1;
    }
    json elements = json::array();
    // A null in checked marks an element that cannot be checked, as distinct from false for one
    // that is unchecked now.
    for (const PanelButton& element : capabilities.elements) {
        elements.push_back({{"type", element.type},
                            {"id", element.id},
                            {"icon", element.icon},
                            {"label", element.label},
                            {"x", element.x},
                            {"y", element.y},
                            {"checked", element.checked ? json(*element.checked) : json(nullptr)}});
    }
    // The result must stay a JSON object without space after its last brace, because
    // driver_answer() cuts off exactly one character. Text that is not valid UTF-8 has its bad
    // bytes replaced; by default dump() would throw on it.
    return json({{"models", models},
                 {"capabilities",
                  {{"presets", presets},
                   {"supports", supports},
                   {"parameters", parameters},
                   {"elements", elements},
                   {"line",
                    {{"type", capabilities.interface_type},
                     {"settings", capabilities.interface_settings}}}}},
                 {"domes", lines.addresses()},
                 {"line_of", line_of},
                 // The first line's: the one line's port, or none (the dome model).
                 {"port", lines.given(0).port ? json(*lines.given(0).port) : json(nullptr)},
                 {"constants", constants()}})
        .dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string key_table_description() {
    json rows = json::array();
    for (const KeyBinding& binding : key_bindings()) {
        json keys = json::array();
        for (const BoundKey& bound : binding.keys) {
            // An entry without a key name is left out, but its binding keeps its row, with an
            // empty keys array if none has a name, so the label and help still reach the page.
            if (!bound.key.empty()) {
                keys.push_back(
                    {{"key", bound.key}, {"value", bound.value}, {"target", bound.target}});
            }
        }
        rows.push_back({{"label", binding.label},
                        {"function", function_name(binding.function)},
                        {"help", key_help_line(binding)},
                        {"console_only", binding.console_only},
                        {"keys", keys}});
    }
    // All function names are sent beside the bindings, so the page also learns of those that no
    // key is bound to.
    json functions = json::array();
    for (const std::string_view name : function_names()) {
        functions.push_back(name);
    }
    return json({{"bindings", rows}, {"functions", functions}}).dump();
}

}  // namespace domectl::web
