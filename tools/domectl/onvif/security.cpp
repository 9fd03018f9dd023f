// SPDX-License-Identifier: Apache-2.0
#include "onvif/security.hpp"

#include <fcntl.h>
#include <nettle/base64.h>
#include <nettle/md5.h>
#include <nettle/memops.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <nettle/yarrow.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>

#include "errors.hpp"

namespace domectl::onvif {

namespace {

// The pointer refers to the storage behind text and is good only while that lives. In challenge()
// the string from take() is a temporary that lasts to the end of the full expression, which covers
// the hex() call around it.
const std::uint8_t* bytes_of(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

// Writes the high half of each byte first, in lower case: 0x5a gives "5a". The digest comparison
// in check_digest is by character, so a response in upper-case hex does not match.
std::string hex(const std::uint8_t* digest, std::size_t size) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += DIGITS[digest[i] >> 4];
        out += DIGITS[digest[i] & 15];
    }
    return out;
}

std::string md5_hex(std::string_view text) {
    md5_ctx context;
    md5_init(&context);
    md5_update(&context, text.size(), bytes_of(text));
    std::uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&context, sizeof digest, digest);
    return hex(digest, sizeof digest);
}

std::string sha256_hex(std::string_view text) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, text.size(), bytes_of(text));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    return hex(digest, sizeof digest);
}

// Compared in a time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b) {
    // The sizes are compared first because memeql_sec takes a single length for both sides and
    // would read past the end of the shorter one.
    return a.size() == b.size() && memeql_sec(a.data(), b.data(), a.size()) != 0;
}

// Reads a field of exactly count characters starting at at. The bounds are checked here, so
// callers may pass a position beyond the end of text.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) {
        return false;
    }
    const char* first = text.data() + at;
    const auto [end, error] = std::from_chars(first, first + count, value);
    // from_chars stops quietly at the first character it cannot use, so the end is checked too:
    // "1:" read as two characters yields 1 but ends one short, and is refused.
    return error == std::errc() && end == first + count;
}

// name=value and name="value" pairs, separated by commas.
std::map<std::string, std::string> digest_fields(std::string_view text) {
    // Names are stored in lower case, so check_digest can look them up in one spelling whatever
    // the client wrote.
    std::map<std::string, std::string> fields;
    std::size_t at = 0;
    const auto skip_space = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == ',')) {
            ++at;
        }
    };
    skip_space();
    while (at < text.size()) {
        const std::size_t equals = text.find('=', at);
        if (equals == std::string_view::npos) {
            break;
        }
        std::string name(text.substr(at, equals - at));
        while (!name.empty() && name.back() == ' ') {
            name.pop_back();
        }
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        at = equals + 1;
        std::string value;
        if (at < text.size() && text[at] == '"') {
            for (++at; at < text.size() && text[at] != '"'; ++at) {
                // A backslash in a quoted value is dropped and the character after it taken as it
                // is, so \" puts a quote into the value instead of ending it.
                if (text[at] == '\\' && at + 1 < text.size()) {
                    ++at;
                }
                value += text[at];
            }
            // Steps over the closing quote. If the quote never came, at is now one past the end,
            // which the < comparisons here and in skip_space allow for.
            ++at;
        } else {
            const std::size_t end = text.find(',', at);
            value = std::string(text.substr(at, end == std::string_view::npos ? end : end - at));
            while (!value.empty() && value.back() == ' ') {
                value.pop_back();
            }
            at = end == std::string_view::npos ? text.size() : end;
        }
        // emplace does nothing when the name is already there, so the first of two fields with the
        // same name counts.
        fields.emplace(std::move(name), std::move(value));
        skip_space();
    }
    return fields;
}

}  // namespace

// Parses one name:password per line. Blank lines and lines starting with # are skipped but still
// counted, so the number in an error is the line's place in the file.
std::vector<User> read_users(std::string_view text, const std::string& name) {
    std::vector<User> users;
    int number = 0;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // The first colon splits the line, so a password may contain colons and a name may not:
        // "ann:a:b" is user ann with password "a:b". Spaces are kept on both sides. An empty name
        // or an empty password is an error.
        const std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string::npos || colon + 1 == line.size()) {
            throw UsageError(name + " line " + std::to_string(number) +
                             ": expected name:password");
        }
        users.push_back({line.substr(0, colon), line.substr(colon + 1)});
    }
    if (users.empty()) {
        throw UsageError(name + ": no users (name:password lines); nobody could steer the domes");
    }
    return users;
}

std::vector<User> read_users_file(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throw IoError("cannot open " + shown(path) + ": " + std::strerror(errno));
    }
    struct stat status {};
    std::string text;
    // The open descriptor is examined, not the path, so the file whose mode is checked is the one
    // that is read even if the path is replaced meanwhile.
    const bool stated = ::fstat(descriptor, &status) == 0;
    // Nothing is read unless this is a regular file with no permission bits for group or others:
    // 0600 & 077 is 0, while 0640 & 077 is 040. The errors for the other cases are thrown further
    // down, once the descriptor is closed.
    if (stated && (status.st_mode & 077) == 0 && S_ISREG(status.st_mode)) {
        char buffer[4096];
        for (ssize_t count; (count = ::read(descriptor, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(count));
            // Tested after every block, so an oversized file is given up early and not first read
            // whole into memory. Exactly 1 MiB still passes.
            if (text.size() > 1024 * 1024) {
                ::close(descriptor);
                throw UsageError(shown(path) + ": longer than 1 MiB, not a users file");
            }
        }
    }
    ::close(descriptor);
    // The file type is reported before the mode, so a directory is called "not a file" and its
    // owner is not told to chmod it.
    if (!stated || !S_ISREG(status.st_mode)) {
        throw IoError(shown(path) + ": not a file");
    }
    if ((status.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        throw IoError(shown(path) + ": its passwords are open to others (mode " + mode +
                      "); chmod 600 " + shown(path));
    }
    return read_users(text, shown(path));
}

// Takes YYYY-MM-DDThh:mm:ss with an optional fraction and an optional zone, and returns the moment
// in UTC. A time without a zone is read as UTC. Anything left over at the end makes the whole text
// unreadable.
std::optional<SystemClock::time_point> parse_utc_time(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length test comes before the first fixed index: from there on, at least 19 characters
    // are known to exist, so text[4] to text[16] are in range.
    if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' ||
        !digits(text, 5, 2, month) || text[7] != '-' || !digits(text, 8, 2, day) ||
        (text[10] != 'T' && text[10] != 't') || !digits(text, 11, 2, hour) || text[13] != ':' ||
        !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second)) {
        return std::nullopt;
    }
    std::size_t at = 19;
    std::chrono::nanoseconds fraction{0};
    if (at < text.size() && text[at] == '.') {
        // The first decimal is worth 100,000,000 ns and each further one a tenth of that: ".25"
        // adds 200,000,000 and 50,000,000, which is 250 ms. After nine digits scale is 0, so
        // further digits are consumed without effect.
        std::int64_t scale = 100'000'000;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            fraction += std::chrono::nanoseconds((text[at] - '0') * scale);
            scale /= 10;
        }
    }
    std::chrono::minutes offset{0};
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int hours = 0, minutes = 0;
        if (!digits(text, at + 1, 2, hours) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !digits(text, at + 4, 2, minutes)) {
            return std::nullopt;
        }
        // The sign is read from text[at], so this must come before at moves on. The 6 skipped
        // below are the sign, two digits, the colon and two digits.
        offset = std::chrono::minutes((hours * 60 + minutes) * (text[at] == '-' ? -1 : 1));
        at += 6;
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // Beyond these years the clock's nanoseconds would overflow.
    if (!date.ok() || year < 1970 || year > 2200 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    // The offset is subtracted because local time is ahead of UTC by it: 14:00:00+02:00 has an
    // offset of 120 minutes and becomes 12:00 UTC. Second 60 is let through for leap seconds and
    // rolls over into the next minute.
    const auto time = std::chrono::sys_days(date) + std::chrono::hours(hour) +
                      std::chrono::minutes(minute) + std::chrono::seconds(second) - offset;
    return std::chrono::time_point_cast<SystemClock::duration>(time + fraction);
}

// The raw length includes the = padding and no terminating zero: the 20 bytes of a SHA-1 digest
// become 28 characters.
std::string base64(std::string_view bytes) {
    std::string out(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
    base64_encode_raw(out.data(), bytes.size(), bytes_of(bytes));
    return out;
}

std::optional<std::string> from_base64(std::string_view text) {
    base64_decode_ctx context;
    base64_decode_init(&context);
    // This size is an upper bound, since padding and white space in text yield no bytes.
    // base64_decode_update sets length to what it wrote, and the string is cut to that afterwards.
    std::string out(BASE64_DECODE_LENGTH(text.size()), '\0');
    std::size_t length = out.size();
    if (base64_decode_update(&context, &length, reinterpret_cast<std::uint8_t*>(out.data()),
                             text.size(), text.data()) == 0 ||
        base64_decode_final(&context) == 0) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// Base64 of SHA-1 over nonce, created and password, in that order. The nonce goes in as decoded
// bytes but created as the exact text the client sent: writing the parsed time out again could
// change its form and with it the digest.
std::string password_digest(std::string_view nonce, std::string_view created,
                            std::string_view password) {
    sha1_ctx context;
    sha1_init(&context);
    sha1_update(&context, nonce.size(), bytes_of(nonce));
    sha1_update(&context, created.size(), bytes_of(created));
    sha1_update(&context, password.size(), bytes_of(password));
    std::uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&context, sizeof digest, digest);
    return base64({reinterpret_cast<const char*>(digest), sizeof digest});
}

// Derived from the name alone, so the same name gives the same URN on every run. The first 16 of
// the 20 digest bytes are used.
std::string name_uuid(std::string_view name) {
    sha1_ctx context;
    sha1_init(&context);
    sha1_update(&context, name.size(), bytes_of(name));
    std::uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&context, sizeof digest, digest);
    // Sets the UUID's version to 5 and, on the next line, its variant bits to binary 10, keeping
    // the remaining bits of the digest: 0xab in byte 6 becomes 0x5b, and 0xff in byte 8 becomes
    // 0xbf.
    digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0f) | 0x50);
    digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3f) | 0x80);
    const std::string text = hex(digest, 16);
    return "urn:uuid:" + text.substr(0, 8) + '-' + text.substr(8, 4) + '-' + text.substr(12, 4) +
           '-' + text.substr(16, 4) + '-' + text.substr(20, 12);
}

// Yarrow, seeded from the system's random source.
struct Authenticator::Random {
    Random() {
        yarrow256_init(&context, 0, nullptr);
        std::uint8_t seed[YARROW256_SEED_FILE_SIZE];
        std::size_t got = 0;
        // getrandom may return fewer bytes than asked for or be interrupted by a signal. The loop
        // carries on from got until the seed is full; an interruption adds nothing and is tried
        // again. Any other error throws, and so fails the Authenticator's construction.
        while (got < sizeof seed) {
            const ssize_t count = ::getrandom(seed + got, sizeof seed - got, 0);
            if (count < 0 && errno != EINTR) {
                throw IoError(std::string("no random numbers: ") + std::strerror(errno));
            }
            got += count > 0 ? static_cast<std::size_t>(count) : 0;
        }
        yarrow256_seed(&context, sizeof seed, seed);
    }
    // Each call advances the generator's state, so calls must not overlap; challenge() makes its
    // call with mutex_ held.
    std::string take(std::size_t size) {
        std::string out(size, '\0');
        yarrow256_random(&context, size, reinterpret_cast<std::uint8_t*>(out.data()));
        return out;
    }
    yarrow256_ctx context{};
};

Authenticator::Authenticator(std::vector<User> users)
    : users_(std::move(users)), random_(std::make_unique<Random>()) {}

// Defined here, where Random is complete, because destroying the unique_ptr needs the full type.
Authenticator::~Authenticator() = default;

// Names match exactly, including case, and the first of two users with the same name is found. The
// pointer leads into users_ and holds only while that vector is unchanged.
const User* Authenticator::user(std::string_view name) const {
    for (const User& each : users_) {
        if (each.name == name) {
            return &each;
        }
    }
    return nullptr;
}

// Checks a WS-Security UsernameToken. The tests that need no shared state run first, without the
// lock. A nonce is remembered only after the password has proved right, so failed attempts take no
// room in the table.
Checked Authenticator::check_token(const UsernameToken& token, SystemClock::time_point now) {
    if (token.password_type != PASSWORD_DIGEST) {
        return {Verdict::refused, {}, "only a PasswordDigest UsernameToken is taken"};
    }
    const std::optional<SystemClock::time_point> created = parse_utc_time(token.created);
    if (!created) {
        return {Verdict::refused, {}, "the token's Created time is missing or unreadable"};
    }
    if (*created < now - CLOCK_WINDOW || *created > now + CLOCK_WINDOW) {
        return {Verdict::refused, {},
                "the token's Created time is more than 5 minutes from this device's clock "
                "(GetSystemDateAndTime gives it)"};
    }
    const std::optional<std::string> nonce = from_base64(token.nonce);
    // The 64-byte limit also bounds what each remembered nonce can take up.
    if (!nonce || nonce->empty() || nonce->size() > 64) {
        return {Verdict::refused, {}, "the token's Nonce is missing or not Base64"};
    }
    // An unknown user costs the same digest as a known one.
    const User* found = user(token.username);
    const std::string expected =
        password_digest(*nonce, token.created, found != nullptr ? found->password : "");
    // A matching digest is not enough by itself: for an unknown name, expected was not made from
    // any user's password, and found is dereferenced on acceptance. Both cases get the same
    // reason, so the answer does not tell which names exist.
    if (!same_secret(expected, token.password) || found == nullptr) {
        return {Verdict::refused, {}, "the user name or the password is wrong"};
    }
    const std::lock_guard lock(mutex_);
    // Forgets nonces whose Created time has left the window, as their tokens would already fail
    // the time test above. The loop relies on seen_by_time_ being ordered by time. The entry in
    // seen_ must go first, because its key is read from the entry erased next.
    while (!seen_by_time_.empty() && seen_by_time_.begin()->first < now - CLOCK_WINDOW) {
        seen_.erase(seen_by_time_.begin()->second);
        seen_by_time_.erase(seen_by_time_.begin());
    }
    if (seen_.contains(*nonce)) {
        return {Verdict::refused, {}, "the token's Nonce was used before: a replayed request"};
    }
    // When the table is full, new tokens are refused and no old nonce is dropped: forgetting one
    // still inside the window would let its token be accepted a second time.
    if (seen_.size() >= NONCES_REMEMBERED) {
        return {Verdict::refused, {}, "too many requests in the last minutes; try again later"};
    }
    // Both tables must change together: seen_ answers the lookup, seen_by_time_ tells when the
    // entry may go.
    seen_.insert(*nonce);
    seen_by_time_.emplace(*created, *nonce);
    return {Verdict::accepted, found->name, {}};
}

// Builds the value of a Digest challenge and records its nonce for check_digest. With stale set,
// the client learns that only its nonce was out of date and can retry without asking for the
// password again.
std::string Authenticator::challenge(SystemClock::time_point now, bool stale) {
    std::string nonce;
    {
        const std::lock_guard lock(mutex_);
        nonce = hex(bytes_of(random_->take(16)), 16);
        // Makes room before inserting, so the table never grows beyond this bound. Unlike in
        // check_token, dropping an entry is harmless to the replay rule: check_digest refuses a
        // nonce it does not find here.
        while (issued_.size() >= NONCES_REMEMBERED / 16) {
            // The oldest given goes: its client is challenged again.
            auto oldest = issued_.begin();
            for (auto each = issued_.begin(); each != issued_.end(); ++each) {
                if (each->second.given < oldest->second.given) {
                    oldest = each;
                }
            }
            issued_.erase(oldest);
        }
        // The use count starts at 0, so the first nc accepted with this nonce must be at least 1.
        issued_[nonce] = {now, 0};
    }
    return "Digest realm=\"" + std::string(REALM) + "\", qop=\"auth\", nonce=\"" + nonce +
           "\", algorithm=MD5" + (stale ? ", stale=true" : "");
}

// Checks an HTTP Digest Authorization header against the request's method and path. The nonce is
// looked up last, so stale is only returned to a client whose user name and password were right.
Checked Authenticator::check_digest(std::string_view method, std::string_view path,
                                    std::string_view authorization,
                                    SystemClock::time_point now) {
    constexpr std::string_view scheme = "Digest ";
    if (authorization.size() < scheme.size() ||
        !std::equal(scheme.begin(), scheme.end(), authorization.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                std::tolower(static_cast<unsigned char>(b)); })) {
        return {Verdict::refused, {}, "only HTTP Digest authentication is taken"};
    }
    std::map<std::string, std::string> fields = digest_fields(authorization.substr(scheme.size()));
    // A missing field is inserted as an empty string, which is why fields is not const. Inserting
    // into a std::map does not move its elements, so the references uri and nc below stay valid
    // through later lookups.
    const auto field = [&](const char* name) -> const std::string& { return fields[name]; };
    std::string algorithm = field("algorithm");
    for (char& c : algorithm) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (!algorithm.empty() && algorithm != "MD5" && algorithm != "SHA-256") {
        return {Verdict::refused, {}, "the digest's algorithm is neither MD5 nor SHA-256"};
    }
    // An absent algorithm means MD5, the one the challenge offers.
    const auto hash = algorithm == "SHA-256" ? sha256_hex : md5_hex;
    if (field("realm") != REALM || field("qop") != "auth" || field("cnonce").empty()) {
        return {Verdict::refused, {}, "the digest needs this realm and qop=auth with a cnonce"};
    }
    const std::string& uri = field("uri");
    // Only the part before the ? is compared, so path must come without a query: "/a?x=1" is
    // compared as "/a". The hash below takes the whole uri, as the client did.
    if (std::string_view(uri).substr(0, uri.find('?')) != path) {
        return {Verdict::refused, {}, "the digest's uri is not the request's"};
    }
    std::uint64_t count = 0;
    const std::string& nc = field("nc");
    // nc is hexadecimal, so "0000000a" is 10. Trailing characters and values beyond 64 bits are
    // refused. The hash uses nc as sent, with its leading zeros.
    const auto [end, error] = std::from_chars(nc.data(), nc.data() + nc.size(), count, 16);
    if (nc.empty() || error != std::errc() || end != nc.data() + nc.size()) {
        return {Verdict::refused, {}, "the digest's nc is not a hexadecimal count"};
    }
    const User* found = user(field("username"));
    const std::string ha1 =
        hash(field("username") + ':' + std::string(REALM) + ':' + (found ? found->password : ""));
    const std::string ha2 = hash(std::string(method) + ':' + uri);
    const std::string expected =
        hash(ha1 + ':' + field("nonce") + ':' + nc + ':' + field("cnonce") + ":auth:" + ha2);
    if (found == nullptr || !same_secret(expected, field("response"))) {
        return {Verdict::refused, {}, "the user name or the password is wrong"};
    }
    const std::lock_guard lock(mutex_);
    const auto issued = issued_.find(field("nonce"));
    // A nonce's age runs from when it was given, and use does not extend it. An expired one is
    // erased when a client presents it.
    if (issued == issued_.end() || issued->second.given < now - CLOCK_WINDOW) {
        if (issued != issued_.end()) {
            issued_.erase(issued);
        }
        return {Verdict::stale, {}, "the digest's nonce is not one of ours, or too old"};
    }
    // The count must rise with each request on a nonce. Gaps are accepted, but after 3 a 2 is
    // refused even if it was never seen, so requests that overtake each other can fail.
    if (count <= issued->second.count) {
        return {Verdict::refused, {}, "the digest's nc was used before: a replayed request"};
    }
    issued->second.count = count;
    return {Verdict::accepted, found->name, {}};
}

}  // namespace domectl::onvif
