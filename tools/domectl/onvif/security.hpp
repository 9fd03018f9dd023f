// SPDX-License-Identifier: Apache-2.0
#pragma once
// Who may steer: the users of --users FILE, checked as ONVIF clients prove
// themselves, with a WS-Security UsernameToken (PasswordDigest) in the SOAP
// header or with HTTP Digest (RFC 7616, MD5 or SHA-256, qop=auth). Hashes,
// Base64 and the random nonces are nettle's. Any thread.
//
// - A token's Created time more than CLOCK_WINDOW away from this machine's
//   clock is refused, and so is a nonce seen before within that window
//   (a replayed request). At most NONCES_REMEMBERED are kept: beyond that
//   every token is refused until old ones age out (refused, never forgotten
//   early, so that no replay gets through).
// - A digest nonce is this server's, given in a challenge, good for
//   CLOCK_WINDOW; its count (nc) must grow with every request.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "onvif/soap_message.hpp"

namespace domectl::onvif {

inline constexpr std::chrono::minutes CLOCK_WINDOW(5);
inline constexpr std::size_t NONCES_REMEMBERED = 65536;
inline constexpr std::string_view PASSWORD_DIGEST =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0"
    "#PasswordDigest";
inline constexpr std::string_view REALM = "domectl onvif";

using SystemClock = std::chrono::system_clock;

struct User {
    std::string name;
    std::string password;
};

// The users file: "name:password" lines (the password is the rest of the
// line, colons and all; blank lines and lines starting with # ignored).
// Throws UsageError for a file without users or with a line that is no
// user; IoError when it cannot be read, or when its mode lets the group or
// others read or write it (as ssh refuses such a key).
std::vector<User> read_users_file(const std::string& path);
// The same from text, for the tests; line numbers in the messages.
std::vector<User> read_users(std::string_view text, const std::string& name);

// "2027-01-02T13:30:00Z", with or without fractions of a second or an
// offset (+01:00); none for anything else.
std::optional<SystemClock::time_point> parse_utc_time(std::string_view text);

std::string base64(std::string_view bytes);
// None when the text is not Base64.
std::optional<std::string> from_base64(std::string_view text);
// The WS-Security digest: Base64(SHA-1(nonce + created + password)).
std::string password_digest(std::string_view nonce, std::string_view created,
                            std::string_view password);

// "urn:uuid:..." made from the name (SHA-1, as a version 5 UUID): the same
// device keeps its identity from one run to the next.
std::string name_uuid(std::string_view name);

enum class Verdict {
    accepted,
    refused,  // wrong user, password, a replay, or out of the time window
    stale,    // a digest nonce of ours that is too old or unknown: challenge again
};

struct Checked {
    Verdict verdict;
    std::string user;    // when accepted
    std::string reason;  // when not, for the fault's text
};

class Authenticator {
  public:
    explicit Authenticator(std::vector<User> users);
    ~Authenticator();
    Authenticator(const Authenticator&) = delete;
    Authenticator& operator=(const Authenticator&) = delete;

    Checked check_token(const UsernameToken& token, SystemClock::time_point now);
    // authorization is the header's value ("Digest username=...").
    Checked check_digest(std::string_view method, std::string_view path,
                         std::string_view authorization, SystemClock::time_point now);
    // The WWW-Authenticate value with a fresh nonce of ours.
    std::string challenge(SystemClock::time_point now, bool stale = false);

  private:
    struct Random;
    const User* user(std::string_view name) const;

    std::vector<User> users_;
    std::mutex mutex_;
    std::unique_ptr<Random> random_;
    // Token nonces seen, with their Created time: forgotten once outside
    // the window.
    std::set<std::pair<SystemClock::time_point, std::string>> seen_by_time_;
    std::set<std::string> seen_;
    // Our digest nonces: when given, and the highest count used.
    struct Issued {
        SystemClock::time_point given;
        std::uint64_t count = 0;
    };
    std::map<std::string, Issued> issued_;
};

}  // namespace domectl::onvif
