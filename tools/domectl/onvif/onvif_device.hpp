// SPDX-License-Identifier: Apache-2.0
#pragma once
// The ONVIF device: its device, media and PTZ services as SOAP 1.2 over the
// bench's HTTP server. One media profile per dome, in the order given, each
// with a video source and a video encoder configuration that stand for the
// encoder channel carrying the dome's picture, and a PTZ node and
// configuration of its own. Every request but GetSystemDateAndTime must
// prove its user (security.hpp); what is not served here is answered with
// ActionNotSupported.
//
//   POST /onvif/device_service, /onvif/media_service, /onvif/ptz_service
//   (any of the three takes any action: clients are dispatched by the
//   action's namespace, not by its path)

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/addresses.hpp"
#include "onvif/ptz_motion.hpp"
#include "onvif/security.hpp"
#include "onvif/soap_message.hpp"
#include "web/bench.hpp"
#include "web/web_api.hpp"

namespace domectl::onvif {

inline constexpr std::string_view DEVICE_NAMESPACE = "http://www.onvif.org/ver10/device/wsdl";
inline constexpr std::string_view MEDIA_NAMESPACE = "http://www.onvif.org/ver10/media/wsdl";
inline constexpr std::string_view PTZ_NAMESPACE = "http://www.onvif.org/ver20/ptz/wsdl";
inline constexpr std::string_view DEVICE_PATH = "/onvif/device_service";

struct DeviceSettings {
    std::vector<DomeAddress> addresses;
    // --stream N=URI and --snapshot N=URI, by dome.
    std::map<DomeAddress, std::string> streams;
    std::map<DomeAddress, std::string> snapshots;
    std::vector<std::string> models;
    std::string version;
    // What the scopes call the device.
    std::string name;
    std::optional<std::pair<int, int>> presets;
    // urn:uuid:..., the same in discovery and GetDeviceInformation.
    std::string endpoint;
    web::ServedAddress served;
    // A ContinuousMove without a Timeout moves this long; a Timeout is
    // taken up to the longer of this and MOVE_TIMEOUT_MOST.
    std::chrono::milliseconds move_timeout{std::chrono::seconds(10)};
};

inline constexpr std::chrono::milliseconds MOVE_TIMEOUT_MOST(std::chrono::seconds(60));

// The standard's faults: code (Sender or Receiver), subcodes, the reason.
struct Fault {
    std::string code;
    std::string subcode;
    std::string detail;  // the second subcode, or empty
    std::string reason;
};

// A fault's envelope.
std::string fault_envelope(const Fault& fault);
// An envelope around body, with the namespaces every answer uses.
std::string envelope(const std::string& body);

// The ONVIF scope URIs of the device, as GetScopes and discovery give them.
std::vector<std::string> device_scopes(const DeviceSettings& settings);

class OnvifDevice final : public web::RequestHandler {
  public:
    OnvifDevice(DeviceSettings settings, Authenticator& users, PtzMotion& motion,
                Benches benches);

    web::ApiReply handle(const web::ApiRequest& request) const override;
    std::optional<web::ApiReply> refusal(const web::ApiRequest& request) const override;

    const DeviceSettings& settings() const { return settings_; }

  private:
    struct Call;
    std::string answer(const Call& call) const;
    std::string device_action(const Call& call) const;
    std::string media_action(const Call& call) const;
    std::string ptz_action(const Call& call) const;
    DomeAddress profile_dome(const Call& call, std::string_view argument) const;

    DeviceSettings settings_;
    Authenticator& users_;
    PtzMotion& motion_;
    const Benches benches_;
};

}  // namespace domectl::onvif
