// SPDX-License-Identifier: Apache-2.0
#include "onvif/onvif_device.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "errors.hpp"
#include "host/joystick_mapping.hpp"
#include "host/keyboard_control.hpp"
#include "sensormatic_speed_dome_ultra.h"

namespace domectl::onvif {

namespace {

// Turns a SOAP request over HTTP into an action on the domes or a description of them. handle
// refuses what is no SOAP request, parses the body, authenticates the caller and passes a Call to
// answer, which picks the device, media or PTZ service by the namespace of the action element.
// Each service returns just the XML of the body, and handle wraps it in an envelope. Anything that
// goes wrong is thrown, and handle alone turns it into an HTTP status and a fault. Tokens such as
// "profile_3" tie the services together: they are built from the dome address and looked up by
// building them again.
constexpr std::string_view VELOCITY_SPACE =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace";
constexpr std::string_view ZOOM_VELOCITY_SPACE =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace";
constexpr const char* SOAP_CONTENT_TYPE = "application/soap+xml; charset=utf-8";
// The encoder channel a profile stands for: a D1 picture, as analogue
// domes give it; the encoder's own stream is what clients play.
constexpr int WIDTH = 704;
// Profiles and video sources both report this size, so a client sees the same picture in either
// answer.
constexpr int HEIGHT = 576;

// A request answered with a fault.
struct FaultError {
    // The HTTP status, kept apart from the fault because the same SOAP fault goes out with 400,
    // 401 or 403 depending on how authentication failed.
    int status;
    Fault fault;
};

// A fault that is the client's doing, with status 400. The authentication paths in handle change
// the status before they throw it.
FaultError sender(std::string subcode, std::string detail, std::string reason) {
    return {400, {"env:Sender", std::move(subcode), std::move(detail), std::move(reason)}};
}

// For a service or action that is not offered here; SOAP counts this as the receiver's side, hence
// 500.
FaultError not_supported(std::string reason) {
    return {500, {"env:Receiver", "ter:ActionNotSupported", "", std::move(reason)}};
}

std::string number(std::int64_t value) { return std::to_string(value); }

// The text goes in as it stands, since it may itself be markup built by other calls. Values from a
// client or from the settings must go through escaped first.
std::string tag(std::string_view name, const std::string& text) {
    return "<" + std::string(name) + ">" + text + "</" + std::string(name) + ">";
}

// The calendar's own arithmetic (no C library call: see parse_number).
struct UtcParts {
    int year;
    unsigned month, day;
    long hour, minute, second;
};

UtcParts utc_parts(SystemClock::time_point time) {
    // Flooring, unlike a cast, rounds down before the epoch as well, so the time of day left over
    // is not negative.
    const auto days = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date{days};
    const std::chrono::hh_mm_ss clock{std::chrono::floor<std::chrono::seconds>(time - days)};
    return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
            static_cast<unsigned>(date.day()), static_cast<long>(clock.hours().count()),
            static_cast<long>(clock.minutes().count()), static_cast<long>(clock.seconds().count())};
}

// Pads to two digits, as the date and time format needs: 7 gives "07" and 12 stays "12". Meant for
// values from 0 to 99.
std::string two(long value) { return (value < 10 ? "0" : "") + std::to_string(value); }

std::string utc_text(SystemClock::time_point time) {
    const UtcParts t = utc_parts(time);
    return std::to_string(t.year) + '-' + two(t.month) + '-' + two(t.day) + 'T' + two(t.hour) +
           ':' + two(t.minute) + ':' + two(t.second) + 'Z';
}

// Whole seconds are written without a fraction, others with exactly three decimals: 60000 ms gives
// "PT60S", 1500 ms "PT1.500S" and 100 ms "PT0.100S". Without the padding to three digits, 1050 ms
// would read as 1.50 seconds.
std::string duration_text(std::chrono::milliseconds duration) {
    const auto count = duration.count();
    if (count % 1000 == 0) {
        return "PT" + std::to_string(count / 1000) + "S";
    }
    char text[32];
    std::snprintf(text, sizeof text, "PT%lld.%03lldS", static_cast<long long>(count / 1000),
                  static_cast<long long>(count % 1000));
    return text;
}

// "false", "0", "true", "1" as xs:boolean has them.
std::optional<bool> boolean(const std::optional<std::string>& text, bool absent) {
    // There are three outcomes: the caller's default when the element is absent, the value when it
    // can be read, and nullopt for other text. The caller decides whether that last one is a
    // fault.
    if (!text) {
        return absent;
    }
    if (*text == "true" || *text == "1") {
        return true;
    }
    if (*text == "false" || *text == "0") {
        return false;
    }
    return std::nullopt;
}

// A velocity from -1 to 1.
double velocity(const std::optional<std::string>& text) {
    const std::optional<double> value = text ? parse_number(*text) : std::nullopt;
    // An absent attribute, text that is no number and a number out of range all end in the same
    // fault, so callers can use the result without a check.
    if (!value || *value < -1 || *value > 1) {
        throw sender("ter:InvalidArgVal", "ter:InvalidVelocity",
                     "a velocity is a number from -1 to 1");
    }
    return *value;
}

// Shared by the node description and the configuration options, so both name the same two spaces.
// These are also the URIs ContinuousMove accepts in a space attribute.
std::string spaces() {
    return "<tt:ContinuousPanTiltVelocitySpace><tt:URI>" + std::string(VELOCITY_SPACE) +
           "</tt:URI><tt:XRange><tt:Min>-1</tt:Min><tt:Max>1</tt:Max></tt:XRange>"
           "<tt:YRange><tt:Min>-1</tt:Min><tt:Max>1</tt:Max></tt:YRange>"
           "</tt:ContinuousPanTiltVelocitySpace>"
           "<tt:ContinuousZoomVelocitySpace><tt:URI>" +
           std::string(ZOOM_VELOCITY_SPACE) +
           "</tt:URI><tt:XRange><tt:Min>-1</tt:Min><tt:Max>1</tt:Max></tt:XRange>"
           "</tt:ContinuousZoomVelocitySpace>";
}

std::string dome_name(DomeAddress address) { return "Dome " + number(address); }

}  // namespace

// Declares the prefixes that the answers in this file use, so the fragments built elsewhere can
// use them without declaring their own.
std::string envelope(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
           "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" "
           "xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\" "
           "xmlns:ter=\"http://www.onvif.org/ver10/error\">"
           "<env:Body>" +
           body + "</env:Body></env:Envelope>\n";
}

// The detail, when there is one, is nested as a subcode inside the subcode, as SOAP 1.2 has it.
// Just the reason is escaped, because it can quote the client's text; the codes are written as
// they stand and must be valid qualified names.
std::string fault_envelope(const Fault& fault) {
    std::string subcodes = "<env:Subcode><env:Value>" + fault.subcode + "</env:Value>";
    if (!fault.detail.empty()) {
        subcodes += "<env:Subcode><env:Value>" + fault.detail + "</env:Value></env:Subcode>";
    }
    subcodes += "</env:Subcode>";
    return envelope("<env:Fault><env:Code><env:Value>" + fault.code + "</env:Value>" + subcodes +
                    "</env:Code><env:Reason><env:Text xml:lang=\"en\">" + escaped(fault.reason) +
                    "</env:Text></env:Reason></env:Fault>");
}

std::vector<std::string> device_scopes(const DeviceSettings& settings) {
    std::string name;
    for (const char c : settings.name) {
        // The cast matters for bytes above 127: where char is signed they would be negative, which
        // isalnum does not allow and which would print as more than two hex digits below.
        const bool plain = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' ||
                           c == '_' || c == '.';
        // Room for the percent sign, two digits and the closing zero. A name like "Gate 1" becomes
        // "Gate%201", which keeps it one word in the space-separated scope list that discovery
        // sends.
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
        name += plain ? std::string(1, c) : std::string(escape);
    }
    return {"onvif://www.onvif.org/type/ptz", "onvif://www.onvif.org/type/video_encoder",
            "onvif://www.onvif.org/Profile/Streaming", "onvif://www.onvif.org/name/" + name,
            "onvif://www.onvif.org/hardware/SpeedDome_Ultra"};
}

// One request, read and authenticated.
struct OnvifDevice::Call {
    // A reference to the message that handle holds, so a Call must not outlive the request it was
    // made for.
    const SoapMessage& message;
    // http://HOST:PORT as the client reached us.
    std::string base;
    // Who asks (empty for the one open request).
    std::string user;
};

OnvifDevice::OnvifDevice(DeviceSettings settings, Authenticator& users, PtzMotion& motion,
                         Benches benches)
    : settings_(std::move(settings)), users_(users), motion_(motion),
      benches_(std::move(benches)) {}

// Looks at the request line and headers alone, and answers in plain text, as the client may not
// speak SOAP at all. An empty result means that the request may go on. The order counts: a web
// page is told 403 whatever path or method it used.
std::optional<web::ApiReply> OnvifDevice::refusal(const web::ApiRequest& request) const {
    web::ApiReply reply;
    reply.content_type = "text/plain; charset=utf-8";
    // A browser's page (with cached credentials) must not reach the domes.
    if (request.origin) {
        reply.status = 403;
        reply.body = "requests from web pages are refused\n";
        return reply;
    }
    if (!request.path.starts_with("/onvif/")) {
        reply.status = 404;
        reply.body = "no such path; the device service is " + std::string(DEVICE_PATH) + "\n";
        return reply;
    }
    if (request.method != "POST") {
        reply.status = 405;
        reply.body = "SOAP requests are POST\n";
        // HTTP requires a 405 answer to name the methods that are allowed.
        reply.headers.emplace_back("Allow", "POST");
        return reply;
    }
    return std::nullopt;
}

web::ApiReply OnvifDevice::handle(const web::ApiRequest& request) const {
    if (std::optional<web::ApiReply> refused = refusal(request)) {
        return *refused;
    }
    // Declared outside the try so that headers added before a throw, such as the challenge, are
    // still there when a handler below fills in the status and the fault.
    web::ApiReply reply;
    reply.content_type = SOAP_CONTENT_TYPE;
    try {
        // One reading of the clock serves the whole authentication, so a check and the challenge
        // that follows it agree on the time.
        const SystemClock::time_point now = SystemClock::now();
        // A client that asks for the challenge first (curl --digest) sends
        // no body with its first request.
        if (request.body.empty() && !request.authorization) {
            FaultError error = sender("ter:NotAuthorized", "",
                                      "not authorized: HTTP Digest or a UsernameToken is needed");
            error.status = 401;
            reply.headers.emplace_back("WWW-Authenticate", users_.challenge(now));
            throw error;
        }
        // An optional, so that the message can be built inside the inner try and still live on
        // after it; the Call below refers to it. A parse error becomes a sender fault here instead
        // of falling to the last handler, which would report it as a failure on our side.
        std::optional<SoapMessage> message;
        try {
            message.emplace(request.body);
        } catch (const SoapError& error) {
            throw sender("ter:WellFormed", "", error.what());
        }
        // The Host the client used, when it is a plain authority: the
        // addresses it is given back are the ones it can reach.
        std::string host = settings_.served.authority();
        // The accepted characters leave out slashes, spaces, "@" and markup, since the host is
        // built into URLs for the client. A Host that does not pass is not refused: the served
        // address is used in its place.
        if (request.host && !request.host->empty() && request.host->size() < 100 &&
            request.host->find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZ.-:[]") ==
                std::string::npos) {
            host = *request.host;
        }
        Call call{*message, "http://" + host, {}};
        // A UsernameToken carries the client's own time, so a client must be able to read this
        // clock before it can authenticate. Both name and namespace must fit, and the user stays
        // empty on this path.
        const bool open = message->action() == "GetSystemDateAndTime" &&
                          message->action_namespace() == DEVICE_NAMESPACE;
        if (!open) {
            // A token in the message is decided on its own: when it is refused, the request fails
            // even if an Authorization header came along with it.
            if (message->token()) {
                const Checked checked = users_.check_token(*message->token(), now);
                if (checked.verdict != Verdict::accepted) {
                    throw sender("ter:NotAuthorized", "", "not authorized: " + checked.reason);
                }
                call.user = checked.user;
            } else if (request.authorization) {
                const Checked checked =
                    users_.check_digest(request.method, request.path, *request.authorization, now);
                if (checked.verdict == Verdict::stale) {
                    // Credentials that are merely stale get a new challenge, marked as such, so
                    // the client can repeat the request with a fresh nonce and the password it
                    // already has.
                    FaultError error = sender("ter:NotAuthorized", "", checked.reason);
                    error.status = 401;
                    reply.headers.emplace_back("WWW-Authenticate", users_.challenge(now, true));
                    throw error;
                }
                if (checked.verdict != Verdict::accepted) {
                    // No new challenge: a client that answers every challenge
                    // would ask again for ever with the same wrong password.
                    FaultError error =
                        sender("ter:NotAuthorized", "", "not authorized: " + checked.reason);
                    error.status = 403;
                    throw error;
                }
                call.user = checked.user;
            } else {
                // No credentials in either form: 401 with a challenge invites the client to come
                // back with some.
                FaultError error = sender(
                    "ter:NotAuthorized", "",
                    "not authorized: a WS-Security UsernameToken or HTTP Digest is needed");
                error.status = 401;
                reply.headers.emplace_back("WWW-Authenticate", users_.challenge(now));
                throw error;
            }
        }
        // The body is set after the action has finished, so an answer that throws halfway leaves
        // nothing of itself in the reply.
        reply.body = envelope(answer(call));
    } catch (const FaultError& error) {
        // FaultError has no base class, so the std::exception handler further down would not catch
        // it.
        reply.status = error.status;
        reply.body = fault_envelope(error.fault);
    } catch (const Steered& error) {
        // As the page is answered 409: another hand holds the dome.
        reply.status = 409;
        reply.body = fault_envelope({"env:Receiver", "ter:Action", "", error.what()});
    } catch (const web::LineBusy& error) {
        // The line is taken just now, not broken, so the client is told to try again in a second.
        reply.status = 503;
        reply.headers.emplace_back("Retry-After", "1");
        reply.body = fault_envelope({"env:Receiver", "ter:Action", "", error.what()});
    } catch (const std::exception& error) {
        // The line failed under the request.
        reply.status = 500;
        // This handler has to stay last, since handlers are tried in order and it would take the
        // more specific exceptions that derive from std::exception.
        reply.body = fault_envelope({"env:Receiver", "ter:Action", "", error.what()});
    }
    return reply;
}

std::string OnvifDevice::answer(const Call& call) const {
    // The namespace of the action element decides, not the path: any path under "/onvif/" reaches
    // all three services. The paths handed out by GetCapabilities and GetServices are there for
    // clients that expect one address per service.
    const std::string& space = call.message.action_namespace();
    if (space == DEVICE_NAMESPACE) {
        return device_action(call);
    }
    if (space == MEDIA_NAMESPACE) {
        return media_action(call);
    }
    if (space == PTZ_NAMESPACE) {
        return ptz_action(call);
    }
    throw not_supported("no such service: " + shown(space));
}

// Answers from the settings, the clock and the address the client used; it touches neither the
// motion nor the benches. An unknown action falls through to the fault at the end.
std::string OnvifDevice::device_action(const Call& call) const {
    const std::string& action = call.message.action();
    const std::string device = call.base + std::string(DEVICE_PATH);
    const std::string media = call.base + "/onvif/media_service";
    const std::string ptz = call.base + "/onvif/ptz_service";
    if (action == "GetSystemDateAndTime") {
        const UtcParts t = utc_parts(SystemClock::now());
        // The time zone is given as UTC without daylight saving, so the UTC time below is the
        // local time as well.
        return "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime>"
               "<tt:DateTimeType>Manual</tt:DateTimeType><tt:DaylightSavings>false"
               "</tt:DaylightSavings><tt:TimeZone><tt:TZ>UTC0</tt:TZ></tt:TimeZone>"
               "<tt:UTCDateTime><tt:Time>" +
               tag("tt:Hour", number(t.hour)) + tag("tt:Minute", number(t.minute)) +
               tag("tt:Second", number(t.second)) + "</tt:Time><tt:Date>" +
               tag("tt:Year", number(t.year)) + tag("tt:Month", number(t.month)) +
               tag("tt:Day", number(t.day)) +
               "</tt:Date></tt:UTCDateTime></tds:SystemDateAndTime>"
               "</tds:GetSystemDateAndTimeResponse>";
    }
    if (action == "GetCapabilities") {
        const pugi::xml_node request = call.message.action_element();
        // A request without a Category asks for everything, as one with "All" does.
        bool all = !child(request, "Category");
        bool want_device = false, want_media = false, want_ptz = false;
        // Category may be repeated, so the wishes are gathered over all of them: "Media" and "PTZ"
        // together give both sections. An unknown one fails the whole request, even next to "All".
        for (pugi::xml_node each = request.first_child(); each; each = each.next_sibling()) {
            if (each.type() != pugi::node_element || local_name(each) != "Category") {
                continue;
            }
            const std::string_view category = each.child_value();
            all = all || category == "All";
            want_device = want_device || category == "Device";
            want_media = want_media || category == "Media";
            want_ptz = want_ptz || category == "PTZ";
            if (category != "All" && category != "Device" && category != "Media" &&
                category != "PTZ") {
                throw FaultError{500, {"env:Receiver", "ter:ActionNotSupported",
                                       "ter:NoSuchService",
                                       "no " + shown(category) + " service here"}};
            }
        }
        std::string body = "<tds:GetCapabilitiesResponse><tds:Capabilities>";
        if (all || want_device) {
            body += "<tt:Device>" + tag("tt:XAddr", escaped(device)) +
                    "<tt:Network><tt:IPFilter>false</tt:IPFilter><tt:ZeroConfiguration>false"
                    "</tt:ZeroConfiguration><tt:IPVersion6>false</tt:IPVersion6><tt:DynDNS>"
                    "false</tt:DynDNS></tt:Network><tt:System><tt:DiscoveryResolve>false"
                    "</tt:DiscoveryResolve><tt:DiscoveryBye>true</tt:DiscoveryBye>"
                    "<tt:RemoteDiscovery>false</tt:RemoteDiscovery><tt:SystemBackup>false"
                    "</tt:SystemBackup><tt:SystemLogging>false</tt:SystemLogging>"
                    "<tt:FirmwareUpgrade>false</tt:FirmwareUpgrade><tt:SupportedVersions>"
                    "<tt:Major>2</tt:Major><tt:Minor>0</tt:Minor></tt:SupportedVersions>"
                    "</tt:System></tt:Device>";
        }
        if (all || want_media) {
            body += "<tt:Media>" + tag("tt:XAddr", escaped(media)) +
                    "<tt:StreamingCapabilities><tt:RTPMulticast>false</tt:RTPMulticast>"
                    "<tt:RTP_TCP>true</tt:RTP_TCP><tt:RTP_RTSP_TCP>true</tt:RTP_RTSP_TCP>"
                    "</tt:StreamingCapabilities></tt:Media>";
        }
        if (all || want_ptz) {
            body += "<tt:PTZ>" + tag("tt:XAddr", escaped(ptz)) + "</tt:PTZ>";
        }
        return body + "</tds:Capabilities></tds:GetCapabilitiesResponse>";
    }
    if (action == "GetServices") {
        // Leniently read: an absent flag and one that is neither true nor false both leave the
        // capabilities out.
        const bool capabilities =
            boolean(child_text(call.message.action_element(), "IncludeCapability"), false)
                .value_or(false);
        // The address is escaped here, while the capability is finished markup and goes in
        // untouched.
        const auto service = [&](std::string_view space, const std::string& address,
                                 const std::string& capability) {
            return "<tds:Service>" + tag("tds:Namespace", std::string(space)) +
                   tag("tds:XAddr", escaped(address)) +
                   (capabilities ? tag("tds:Capabilities", capability) : "") +
                   "<tds:Version><tt:Major>2</tt:Major><tt:Minor>0</tt:Minor></tds:Version>"
                   "</tds:Service>";
        };
        // The outer capabilities element comes from the lambda and each service puts its own
        // inside it. SnapshotUri is true as soon as one dome has a snapshot URI, so GetSnapshotUri
        // may still fail for another. The number of profiles equals the number of domes, one for
        // each address.
        return "<tds:GetServicesResponse>" +
               service(DEVICE_NAMESPACE, device,
                       "<tds:Capabilities><tds:Network/><tds:Security UsernameToken=\"true\" "
                       "HttpDigest=\"true\"/><tds:System DiscoveryBye=\"true\"/>"
                       "</tds:Capabilities>") +
               service(MEDIA_NAMESPACE, media,
                       "<trt:Capabilities SnapshotUri=\"" +
                           std::string(settings_.snapshots.empty() ? "false" : "true") +
                           "\"><trt:ProfileCapabilities MaximumNumberOfProfiles=\"" +
                           number(static_cast<std::int64_t>(settings_.addresses.size())) +
                           "\"/><trt:StreamingCapabilities RTP_TCP=\"true\" "
                           "RTP_RTSP_TCP=\"true\"/></trt:Capabilities>") +
               service(PTZ_NAMESPACE, ptz, "<tptz:Capabilities/>") +
               "</tds:GetServicesResponse>";
    }
    if (action == "GetDeviceInformation") {
        std::string models;
        for (const std::string& model : settings_.models) {
            // Joins the models with a slash, so two of them read "A / B" and a single one stands
            // alone.
            models += (models.empty() ? "" : " / ") + model;
        }
        // The serial number is the endpoint without its first 9 characters, the length of
        // "urn:uuid:". An endpoint shorter than that would make substr throw, and the request
        // would end in a 500 fault.
        return "<tds:GetDeviceInformationResponse>" + tag("tds:Manufacturer", "domectl") +
               tag("tds:Model", escaped(models)) +
               tag("tds:FirmwareVersion", escaped(settings_.version)) +
               tag("tds:SerialNumber", escaped(settings_.endpoint.substr(9))) +
               tag("tds:HardwareId",
                   "RS-485 bridge, " +
                       number(static_cast<std::int64_t>(settings_.addresses.size())) +
                       (settings_.addresses.size() == 1 ? " dome" : " domes")) +
               "</tds:GetDeviceInformationResponse>";
    }
    if (action == "GetScopes") {
        std::string body = "<tds:GetScopesResponse>";
        // The scopes are built anew from the settings on each request and marked Fixed, which
        // tells clients that they cannot be changed.
        for (const std::string& scope : device_scopes(settings_)) {
            body += "<tds:Scopes><tt:ScopeDef>Fixed</tt:ScopeDef>" +
                    tag("tt:ScopeItem", escaped(scope)) + "</tds:Scopes>";
        }
        return body + "</tds:GetScopesResponse>";
    }
    if (action == "GetNetworkInterfaces") {
        // The address the client reached, as far as it is an IPv4 one.
        std::string address = call.base.substr(7);
        address = address.substr(0, address.rfind(':'));
        return "<tds:GetNetworkInterfacesResponse><tds:NetworkInterfaces token=\"net0\">"
               "<tt:Enabled>true</tt:Enabled><tt:IPv4><tt:Enabled>true</tt:Enabled><tt:Config>"
               "<tt:Manual>" +
               tag("tt:Address", escaped(address)) +
               "<tt:PrefixLength>32</tt:PrefixLength></tt:Manual><tt:DHCP>false</tt:DHCP>"
               "</tt:Config></tt:IPv4></tds:NetworkInterfaces>"
               "</tds:GetNetworkInterfacesResponse>";
    }
    throw not_supported("the device service has no " + shown(action) + " here");
}

// Finds the dome by building the token for each served address and comparing the text, so
// "profile_07" is not taken for dome 7. An absent argument is an empty token, which matches
// nothing. Actions that go through here cannot reach a dome outside the settings, whatever the
// client sends.
DomeAddress OnvifDevice::profile_dome(const Call& call, std::string_view argument) const {
    const std::string token = child_text(call.message.action_element(), argument).value_or("");
    for (const DomeAddress address : settings_.addresses) {
        if (token == "profile_" + number(address)) {
            return address;
        }
    }
    throw sender("ter:InvalidArgVal", "ter:NoProfile", "no profile " + shown(token));
}

namespace {

// Gives just the inside of the configuration, because its two users wrap it differently: a profile
// in a tt element, the PTZ service in a tptz one. Both give it the token "ptz_" and the address.
std::string ptz_configuration(DomeAddress address, std::chrono::milliseconds timeout) {
    const std::string n = number(address);
    return "<tt:Name>" + dome_name(address) + "</tt:Name><tt:UseCount>1</tt:UseCount>" +
           tag("tt:NodeToken", "node_" + n) +
           tag("tt:DefaultContinuousPanTiltVelocitySpace", std::string(VELOCITY_SPACE)) +
           tag("tt:DefaultContinuousZoomVelocitySpace", std::string(ZOOM_VELOCITY_SPACE)) +
           tag("tt:DefaultPTZTimeout", duration_text(timeout));
}

// The inside of one profile, for GetProfiles and GetProfile, which wrap it in elements of
// different names. The source token must stay the same as in GetVideoSources and the PTZ token the
// same as in GetConfigurations, since clients match them up. The encoder values are constants and
// are not read from an encoder.
std::string profile(DomeAddress address, std::chrono::milliseconds timeout) {
    const std::string n = number(address);
    return "<tt:Name>" + dome_name(address) +
           "</tt:Name>"
           "<tt:VideoSourceConfiguration token=\"source_config_" +
           n + "\"><tt:Name>" + dome_name(address) + "</tt:Name><tt:UseCount>1</tt:UseCount>" +
           tag("tt:SourceToken", "source_" + n) + "<tt:Bounds x=\"0\" y=\"0\" width=\"" +
           number(WIDTH) + "\" height=\"" + number(HEIGHT) +
           "\"/></tt:VideoSourceConfiguration>"
           "<tt:VideoEncoderConfiguration token=\"encoder_" +
           n + "\"><tt:Name>" + dome_name(address) +
           " encoder channel</tt:Name><tt:UseCount>1</tt:UseCount><tt:Encoding>H264"
           "</tt:Encoding><tt:Resolution>" +
           tag("tt:Width", number(WIDTH)) + tag("tt:Height", number(HEIGHT)) +
           "</tt:Resolution><tt:Quality>5</tt:Quality><tt:RateControl><tt:FrameRateLimit>25"
           "</tt:FrameRateLimit><tt:EncodingInterval>1</tt:EncodingInterval><tt:BitrateLimit>"
           "2048</tt:BitrateLimit></tt:RateControl><tt:Multicast><tt:Address><tt:Type>IPv4"
           "</tt:Type><tt:IPv4Address>0.0.0.0</tt:IPv4Address></tt:Address><tt:Port>0"
           "</tt:Port><tt:TTL>1</tt:TTL><tt:AutoStart>false</tt:AutoStart></tt:Multicast>"
           "<tt:SessionTimeout>PT60S</tt:SessionTimeout></tt:VideoEncoderConfiguration>"
           "<tt:PTZConfiguration token=\"ptz_" +
           n + "\">" + ptz_configuration(address, timeout) + "</tt:PTZConfiguration>";
}

std::string media_uri(const std::string& uri) {
    // A timeout of zero with both flags false tells the client that the URI does not expire.
    return tag("tt:Uri", escaped(uri)) +
           "<tt:InvalidAfterConnect>false</tt:InvalidAfterConnect><tt:InvalidAfterReboot>false"
           "</tt:InvalidAfterReboot><tt:Timeout>PT0S</tt:Timeout>";
}

}  // namespace

// Describes one profile and one video source for each dome and hands out the URIs from the
// settings; no picture data passes through here.
std::string OnvifDevice::media_action(const Call& call) const {
    const std::string& action = call.message.action();
    const auto timeout = settings_.move_timeout;
    if (action == "GetProfiles") {
        std::string body = "<trt:GetProfilesResponse>";
        for (const DomeAddress address : settings_.addresses) {
            body += "<trt:Profiles token=\"profile_" + number(address) + "\" fixed=\"true\">" +
                    profile(address, timeout) + "</trt:Profiles>";
        }
        return body + "</trt:GetProfilesResponse>";
    }
    if (action == "GetProfile") {
        const DomeAddress address = profile_dome(call, "ProfileToken");
        return "<trt:GetProfileResponse><trt:Profile token=\"profile_" + number(address) +
               "\" fixed=\"true\">" + profile(address, timeout) +
               "</trt:Profile></trt:GetProfileResponse>";
    }
    if (action == "GetVideoSources") {
        std::string body = "<trt:GetVideoSourcesResponse>";
        for (const DomeAddress address : settings_.addresses) {
            body += "<trt:VideoSources token=\"source_" + number(address) +
                    "\"><tt:Framerate>25</tt:Framerate><tt:Resolution>" +
                    tag("tt:Width", number(WIDTH)) + tag("tt:Height", number(HEIGHT)) +
                    "</tt:Resolution></trt:VideoSources>";
        }
        return body + "</trt:GetVideoSourcesResponse>";
    }
    if (action == "GetStreamUri" || action == "GetSnapshotUri") {
        const bool stream = action == "GetStreamUri";
        // The profile is looked up first, so an unknown token is reported as such and not as a
        // missing URI.
        const DomeAddress address = profile_dome(call, "ProfileToken");
        const auto& uris = stream ? settings_.streams : settings_.snapshots;
        const auto found = uris.find(address);
        // A dome can be served without a URI; the fault names the option that sets one, for
        // whoever runs the program.
        if (found == uris.end()) {
            throw FaultError{500, {"env:Receiver", "ter:ActionNotSupported", "",
                                   "no " + std::string(stream ? "stream" : "snapshot") +
                                       " URI for dome " + number(address) + " (" +
                                       (stream ? "--stream" : "--snapshot") + " " +
                                       number(address) + "=URI gives one)"}};
        }
        // The action is one of two known names at this point, so it can serve as part of an
        // element name without escaping.
        return "<trt:" + action + "Response><trt:MediaUri>" + media_uri(found->second) +
               "</trt:MediaUri></trt:" + action + "Response>";
    }
    throw not_supported("the media service has no " + shown(action) + " here");
}

std::string OnvifDevice::ptz_action(const Call& call) const {
    const std::string& action = call.message.action();
    const pugi::xml_node request = call.message.action_element();
    // Does for node and configuration tokens what profile_dome does for profiles: the prefix picks
    // the kind, and the detail names the fault a client expects for that kind. The prefix is part
    // of the comparison, so "node_3" is not accepted where "ptz_3" is meant.
    const auto by_token = [&](std::string_view argument, std::string_view prefix,
                              const char* detail) {
        const std::string token = child_text(request, argument).value_or("");
        for (const DomeAddress address : settings_.addresses) {
            if (token == std::string(prefix) + number(address)) {
                return address;
            }
        }
        throw sender("ter:InvalidArgVal", detail, "no such token " + shown(token));
    };
    const auto node = [&](DomeAddress address) {
        // Both ends of the range count, so presets 1 to 16 give 16 - 1 + 1 = 16; with no range
        // configured the node reports 0.
        const int presets =
            settings_.presets ? settings_.presets->second - settings_.presets->first + 1 : 0;
        return "<tptz:PTZNode token=\"node_" + number(address) +
               "\" FixedHomePosition=\"false\"><tt:Name>" + dome_name(address) +
               "</tt:Name><tt:SupportedPTZSpaces>" + spaces() + "</tt:SupportedPTZSpaces>" +
               tag("tt:MaximumNumberOfPresets", number(presets)) +
               "<tt:HomeSupported>false</tt:HomeSupported></tptz:PTZNode>";
    };
    const auto configuration = [&](DomeAddress address) {
        return "<tptz:PTZConfiguration token=\"ptz_" + number(address) + "\">" +
               ptz_configuration(address, settings_.move_timeout) + "</tptz:PTZConfiguration>";
    };
    if (action == "GetNodes") {
        std::string body = "<tptz:GetNodesResponse>";
        for (const DomeAddress address : settings_.addresses) {
            body += node(address);
        }
        return body + "</tptz:GetNodesResponse>";
    }
    if (action == "GetNode") {
        return "<tptz:GetNodeResponse>" + node(by_token("NodeToken", "node_", "ter:NoEntity")) +
               "</tptz:GetNodeResponse>";
    }
    if (action == "GetConfigurations") {
        std::string body = "<tptz:GetConfigurationsResponse>";
        for (const DomeAddress address : settings_.addresses) {
            body += configuration(address);
        }
        return body + "</tptz:GetConfigurationsResponse>";
    }
    if (action == "GetConfiguration") {
        return "<tptz:GetConfigurationResponse>" +
               configuration(by_token("PTZConfigurationToken", "ptz_", "ter:NoConfig")) +
               "</tptz:GetConfigurationResponse>";
    }
    if (action == "GetConfigurationOptions") {
        // Called for its check alone: the options are the same for all domes, but an unknown token
        // must still be a fault.
        by_token("ConfigurationToken", "ptz_", "ter:NoConfig");
        // The upper limit is worked out as ContinuousMove caps its timeout, so the two must be
        // changed together.
        return "<tptz:GetConfigurationOptionsResponse><tptz:PTZConfigurationOptions><tt:Spaces>" +
               spaces() + "</tt:Spaces><tt:PTZTimeout>" + tag("tt:Min", "PT0.1S") +
               tag("tt:Max", duration_text(std::max(settings_.move_timeout, MOVE_TIMEOUT_MOST))) +
               "</tt:PTZTimeout></tptz:PTZConfigurationOptions>"
               "</tptz:GetConfigurationOptionsResponse>";
    }
    if (action == "GetPresets") {
        // Here too the result is not needed, as the domes share one range of presets; the call
        // refuses unknown profiles.
        profile_dome(call, "ProfileToken");
        std::string body = "<tptz:GetPresetsResponse>";
        if (settings_.presets) {
            for (int n = settings_.presets->first; n <= settings_.presets->second; ++n) {
                // The token is the plain preset number, which GotoPreset reads back. The names are
                // made from the numbers.
                body += "<tptz:Preset token=\"" + number(n) + "\"><tt:Name>Preset " + number(n) +
                        "</tt:Name></tptz:Preset>";
            }
        }
        return body + "</tptz:GetPresetsResponse>";
    }
    if (action == "GotoPreset") {
        const DomeAddress address = profile_dome(call, "ProfileToken");
        const std::string token = child_text(request, "PresetToken").value_or("");
        int preset = 0;
        const auto [end, error] =
            std::from_chars(token.data(), token.data() + token.size(), preset);
        // Besides the range, the whole token must be used up: "5x" reads as 5 but stops at the x
        // and is refused. Empty text, a leading space or plus sign and a number too large for int
        // are refused as well. That a range exists is checked first, because the later comparisons
        // read it.
        if (!settings_.presets || error != std::errc() || end != token.data() + token.size() ||
            preset < settings_.presets->first || preset > settings_.presets->second) {
            throw sender("ter:InvalidArgVal", "ter:NoToken", "no preset " + shown(token));
        }
        // A move held on the dome stops first; then it goes there by itself.
        std::int32_t result = 0;
        // The driver call is handed to the motion object together with the hand that asks, so it
        // is ordered with other moves of the dome and can be refused as steered by someone else.
        // The lambda writes to a local by reference and the value is read right after, so it has
        // to run before once returns.
        motion_.once(onvif_hand(call.user), address, [&] {
            result = benches_.at(address)->execute(address, SPEED_DOME_COMMAND_PRESET_A, preset);
        });
        // A nonzero result is the driver's refusal; the client sees it as a bad token, since the
        // number is the one thing it chose.
        if (result != 0) {
            throw sender("ter:InvalidArgVal", "ter:NoToken",
                         "the driver refused preset " + shown(token));
        }
        return "<tptz:GotoPresetResponse/>";
    }
    // Refused by name, before any token is read, so that the client gets the reason and not just
    // the general fault at the end.
    if (action == "SetPreset" || action == "RemovePreset") {
        throw not_supported("the driver offers no way to store or remove a preset; the domes' "
                            "presets are set up at the dome");
    }
    if (action == "ContinuousMove") {
        const DomeAddress address = profile_dome(call, "ProfileToken");
        const pugi::xml_node speed = child(request, "Velocity");
        // The check is for the element itself; a Velocity without PanTilt and Zoom passes and
        // names no axis.
        if (!speed) {
            throw sender("ter:InvalidArgVal", "ter:InvalidVelocity", "a Velocity is needed");
        }
        const auto space = [&](pugi::xml_node vector, std::string_view expected) {
            // The attribute is optional and its absence means the default space; a space that is
            // given has to be the expected one, because the numbers would mean something else in
            // another.
            const std::optional<std::string> given = attribute(vector, "space");
            if (given && *given != expected) {
                throw sender("ter:InvalidArgVal", "ter:SpaceNotSupported",
                             "only the generic velocity spaces are supported");
            }
        };
        // Full speed is the joystick's full deflection: proportional, as the
        // stick is with a straight curve and no dead zone.
        const auto demand_of = [](double value) {
            // Rounds to the nearest step, where a plain cast would cut towards zero and make slow
            // speeds slower still.
            return static_cast<std::int32_t>(std::lround(shaped(value, 0, 1) * SPEED_HIGHEST));
        };
        motion::Demand demand;
        const pugi::xml_node pan_tilt = child(speed, "PanTilt");
        const pugi::xml_node zoom = child(speed, "Zoom");
        // When PanTilt is present both x and y are needed: velocity raises a fault for an absent
        // one. All values are checked before the dome is told anything, so a bad zoom does not
        // leave a pan running.
        if (pan_tilt) {
            space(pan_tilt, VELOCITY_SPACE);
            demand.pan = demand_of(velocity(attribute(pan_tilt, "x")));
            demand.tilt = demand_of(velocity(attribute(pan_tilt, "y")));
        }
        if (zoom) {
            space(zoom, ZOOM_VELOCITY_SPACE);
            const double value = velocity(attribute(zoom, "x"));
            // Zoom has a direction but no speed, so just the sign is kept: 0.1 and 1 both give 1,
            // -0.3 gives -1 and 0 gives 0.
            demand.zoom = (value > 0) - (value < 0);
        }
        std::chrono::milliseconds timeout = settings_.move_timeout;
        if (const std::optional<std::string> text = child_text(request, "Timeout")) {
            const std::optional<std::chrono::milliseconds> given = parse_duration(*text);
            // Zero is refused along with negative and unreadable durations, since a move has to
            // have a time at which it ends.
            if (!given || *given <= std::chrono::milliseconds(0)) {
                throw sender("ter:InvalidArgVal", "ter:TimeoutNotSupported",
                             "the Timeout is no positive xs:duration: " + shown(*text));
            }
            // A longer timeout is shortened without a fault. With a cap of 60 seconds, a request
            // for 90 runs for 60 and one for 5 runs for 5. The cap rises with the configured
            // timeout, so that the default itself is never above it.
            timeout = std::min(*given, std::max(settings_.move_timeout, MOVE_TIMEOUT_MOST));
        }
        // The two flags say which parts the request named, so that an absent PanTilt can be told
        // from one with zero speed, which the demand alone would not show.
        motion_.move(onvif_hand(call.user), address, demand, bool(pan_tilt), bool(zoom), timeout);
        return "<tptz:ContinuousMoveResponse/>";
    }
    if (action == "Stop") {
        const DomeAddress address = profile_dome(call, "ProfileToken");
        // Both default to true, so a Stop that names neither stops everything; one with PanTilt
        // false stops the zoom alone.
        const std::optional<bool> pan_tilt = boolean(child_text(request, "PanTilt"), true);
        const std::optional<bool> zoom = boolean(child_text(request, "Zoom"), true);
        // This tests whether the values could be read, not what they are: a readable false passes.
        if (!pan_tilt || !zoom) {
            throw sender("ter:InvalidArgVal", "", "PanTilt and Zoom are true or false");
        }
        // No hand is passed here, unlike for a move or a preset, so the stop is not tied to the
        // user who started the motion.
        motion_.stop(address, *pan_tilt, *zoom);
        return "<tptz:StopResponse/>";
    }
    if (action == "GetStatus") {
        const DomeAddress address = profile_dome(call, "ProfileToken");
        // The status is what the motion object holds for this dome. The answer gives moving or
        // idle and the time, and no position.
        const MoveState state = motion_.state(address);
        return "<tptz:GetStatusResponse><tptz:PTZStatus><tt:MoveStatus>" +
               tag("tt:PanTilt", state.pan_tilt ? "MOVING" : "IDLE") +
               tag("tt:Zoom", state.zoom ? "MOVING" : "IDLE") + "</tt:MoveStatus>" +
               tag("tt:UtcTime", utc_text(SystemClock::now())) +
               "</tptz:PTZStatus></tptz:GetStatusResponse>";
    }
    throw not_supported("the PTZ service has no " + shown(action) + " here");
}

}  // namespace domectl::onvif
