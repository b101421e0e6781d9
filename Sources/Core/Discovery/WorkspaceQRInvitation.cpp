#include "Core/Discovery/WorkspaceQRInvitation.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Core/SecureChannelV1/SecureChannelV1ControlConfiguration.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <set>

namespace quandrel {

namespace {

struct JourneyEntry {
    std::string_view hint;
    std::string_view code;
};

constexpr std::array journeyTable = {
    JourneyEntry{"signature_pad", "s"},
    JourneyEntry{"mobile_camera", "c"},
    JourneyEntry{"file_transfer", "f"},
    JourneyEntry{"screen_share", "v"},
};

std::optional<std::string_view> journeyCode(std::string_view hint) {
    for (const auto& entry : journeyTable) {
        if (entry.hint == hint) {
            return entry.code;
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> journeyHintOfCode(std::string_view code) {
    for (const auto& entry : journeyTable) {
        if (entry.code == code) {
            return entry.hint;
        }
    }
    return std::nullopt;
}

std::string errorDescription(WorkspaceQRInvitationError::Case kind) {
    switch (kind) {
    case WorkspaceQRInvitationError::Case::invalidInvitation:
        return "The Workspace QR invitation is invalid.";
    case WorkspaceQRInvitationError::Case::invalidPayload:
        return "The Workspace QR invitation payload is not a valid invitation URL.";
    case WorkspaceQRInvitationError::Case::expiredOrUnsupported:
        return "The Workspace QR invitation has expired or is not supported.";
    }
    return {};
}

constexpr std::size_t invitationTokenLength = 22;
constexpr std::size_t fingerprintLength = 43;
constexpr std::size_t maximumURLBytes = 2048;
// What a scanned invitation may assume of its host.
constexpr std::string_view readerCapabilities[] = {"workspace.host",
                                                   SecureChannelV1BuildConfiguration::capability};

bool isAsciiLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return c - 'a' + 10;
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// ---- URL writing ----

// What a query name or value may carry unescaped: the unreserved characters and
// the query's own delimiters except "&", "=" and "+", which readers could take
// for structure or a space.
bool isQueryLiteral(char c) {
    if (isAsciiLetterOrDigit(c)) {
        return true;
    }
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '\'':
    case '(':
    case ')':
    case '*':
    case ',':
    case ';':
    case ':':
    case '@':
    case '/':
    case '?':
        return true;
    default:
        return false;
    }
}

std::string percentEncodedQueryComponent(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (isQueryLiteral(c)) {
            out.push_back(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0x0F]);
        }
    }
    return out;
}

// ---- URL reading ----

// Characters a URL may hold literally (RFC 3986); anything else, and a "%" not
// followed by two hexadecimal digits, makes the text no URL.
bool isURLCharacter(char c) {
    if (isAsciiLetterOrDigit(c)) {
        return true;
    }
    static constexpr std::string_view others = "-._~:/?#[]@!$&'()*+,;=%";
    return others.find(c) != std::string_view::npos;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // The character scan has already checked the two digits.
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    if (!platform::isValidUtf8(out)) {
        return std::nullopt;
    }
    return out;
}

struct QueryItem {
    std::string name;
    std::optional<std::string> value; // absent for an item without "="
};

struct URLParts {
    std::optional<std::string> scheme;
    bool hasAuthority = false;
    bool hasUserInfo = false;
    bool hasPort = false;
    std::string host; // percent-decoded
    std::string path;
    std::optional<std::string> query; // still percent-encoded
    bool hasFragment = false;
};

bool isSchemeText(std::string_view text) {
    if (text.empty() || !((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
        return false;
    }
    for (const char c : text) {
        if (!isAsciiLetterOrDigit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

std::optional<URLParts> parseURL(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isURLCharacter(text[i])) {
            return std::nullopt;
        }
        if (text[i] == '%' &&
            (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))) {
            return std::nullopt;
        }
    }
    URLParts parts;
    std::string_view rest = text;
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        parts.hasFragment = true;
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (const auto colon = rest.find(':'); colon != std::string_view::npos && colon < rest.find('/')) {
        if (!isSchemeText(rest.substr(0, colon))) {
            return std::nullopt;
        }
        parts.scheme = std::string(rest.substr(0, colon));
        rest = rest.substr(colon + 1);
    }
    if (rest.starts_with("//")) {
        parts.hasAuthority = true;
        rest = rest.substr(2);
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            parts.hasUserInfo = true;
            authority = authority.substr(at + 1);
        }
        const auto bracket = authority.rfind(']');
        const auto colon = authority.rfind(':');
        if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
            parts.hasPort = true;
            authority = authority.substr(0, colon);
        }
        auto host = percentDecoded(authority);
        if (!host) {
            return std::nullopt;
        }
        parts.host = std::move(*host);
    }
    parts.path = std::string(rest);
    return parts;
}

std::optional<std::vector<QueryItem>> queryItemsOf(std::string_view query) {
    std::vector<QueryItem> items;
    if (query.empty()) {
        return items;
    }
    std::size_t start = 0;
    while (true) {
        const auto end = query.find('&', start);
        const std::string_view piece = query.substr(start, end == std::string_view::npos ? end : end - start);
        QueryItem item;
        const auto equals = piece.find('=');
        auto name = percentDecoded(piece.substr(0, equals));
        if (!name) {
            return std::nullopt;
        }
        item.name = std::move(*name);
        if (equals != std::string_view::npos) {
            auto value = percentDecoded(piece.substr(equals + 1));
            if (!value) {
                return std::nullopt;
            }
            item.value = std::move(*value);
        }
        items.push_back(std::move(item));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return items;
}

// A decimal unsigned 16-bit number; a leading "+" is tolerated.
std::optional<std::uint16_t> parsePort(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint16_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

WorkspaceQRInvitationError::WorkspaceQRInvitationError(Case kind)
    : Error(errorDescription(kind)), kind(kind) {}

bool WorkspaceQRInvitationRules::isToken(std::string_view text, std::size_t length) {
    if (text.size() != length) {
        return false;
    }
    for (const char c : text) {
        if (!isAsciiLetterOrDigit(c) && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

bool WorkspaceQRInvitationRules::isInvitationHost(std::string_view text) {
    int octets[4] = {};
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        const std::string_view piece = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (count == 4 || piece.empty() || piece.size() > 3 || (piece.size() > 1 && piece[0] == '0')) {
            return false;
        }
        int value = 0;
        for (const char c : piece) {
            if (c < '0' || c > '9') {
                return false;
            }
            value = value * 10 + (c - '0');
        }
        if (value > 255) {
            return false;
        }
        octets[count++] = value;
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    return count == 4 && octets[0] >= 1 && octets[0] <= 223 && octets[0] != 127;
}

const std::vector<std::string>& WorkspaceQRInvitation::acceptedURLSchemes() {
    static const std::vector<std::string> schemes = {std::string(invitationScheme)};
    return schemes;
}

WorkspaceQRInvitation WorkspaceQRInvitation::make(
    std::string invitationID, std::optional<std::string> serviceInstanceID, std::string deviceID,
    std::string displayName, std::string platform, std::string host, std::uint16_t port,
    std::vector<std::string> capabilities, std::optional<std::string> journeyHint, Date expiresAt,
    Date /*now*/, std::string hostIdentityFingerprint, const platform::ContinuousTimeSource& clock) {
    const auto check = [](bool condition) {
        if (!condition) {
            throw WorkspaceQRInvitationError::invalidInvitation();
        }
    };
    check(!platform::trimWhitespaceAndNewlines(deviceID).empty());
    check(deviceID.size() <= 256);
    check(serviceInstanceID.has_value());
    check(!platform::trimWhitespaceAndNewlines(*serviceInstanceID).empty());
    check(serviceInstanceID->size() <= 128);
    check(platform == "windows" || platform == "macos");
    check(WorkspaceQRInvitationRules::isInvitationHost(host));
    check(port != 0);
    check(!journeyHint || journeyCode(*journeyHint).has_value());

    WorkspaceQRInvitation invitation;
    invitation.version_ = currentVersion;
    invitation.invitationID_ = std::move(invitationID);
    invitation.serviceInstanceID_ = std::move(serviceInstanceID);
    invitation.deviceID_ = std::move(deviceID);
    invitation.displayName_ = std::move(displayName);
    invitation.platform_ = std::move(platform);
    invitation.host_ = std::move(host);
    invitation.port_ = port;
    invitation.capabilities_ = std::move(capabilities);
    invitation.journeyHint_ = std::move(journeyHint);
    invitation.hostIdentityFingerprint_ = std::move(hostIdentityFingerprint);
    invitation.expiresAt_ = expiresAt;
    invitation.deadline_ = clock.now() + lifetime;
    return invitation;
}

std::string WorkspaceQRInvitation::randomToken(platform::RandomSource& source) {
    return platform::base64UrlEncodeUnpadded(platform::randomBytes(16, source));
}

std::string WorkspaceQRInvitation::encodedURL() const {
    if (!WorkspaceQRInvitationRules::isToken(invitationID_, invitationTokenLength) ||
        !WorkspaceQRInvitationRules::isToken(hostIdentityFingerprint_, fingerprintLength)) {
        throw WorkspaceQRInvitationError::invalidInvitation();
    }
    std::vector<std::pair<std::string_view, std::string>> items = {
        {"v", std::to_string(currentVersion)},
        {"h", host_},
        {"o", std::to_string(port_)},
        {"d", deviceID_},
        {"s", serviceInstanceID_.value_or("")},
        {"p", platform_ == "windows" ? "w" : "m"},
        {"i", invitationID_},
        {"k", hostIdentityFingerprint_},
    };
    if (journeyHint_) {
        const auto code = journeyCode(*journeyHint_);
        if (!code) {
            throw WorkspaceQRInvitationError::invalidInvitation();
        }
        items.emplace_back("j", std::string(*code));
    }
    std::string url = std::string(invitationScheme) + "://" + std::string(urlHost) + "?";
    bool first = true;
    for (const auto& [name, value] : items) {
        if (!platform::isValidUtf8(value)) {
            throw WorkspaceQRInvitationError::invalidPayload();
        }
        if (!first) {
            url += '&';
        }
        first = false;
        url += percentEncodedQueryComponent(name);
        url += '=';
        url += percentEncodedQueryComponent(value);
    }
    return url;
}

WorkspaceQRInvitation WorkspaceQRInvitation::fromEncodedURL(std::string_view url, Date now,
                                                            const platform::ContinuousTimeSource& clock) {
    const auto payload = [](bool condition) {
        if (!condition) {
            throw WorkspaceQRInvitationError::invalidPayload();
        }
    };
    payload(url.size() <= maximumURLBytes);
    const auto parts = parseURL(url);
    payload(parts.has_value());
    const auto& schemes = acceptedURLSchemes();
    payload(parts->scheme &&
            std::find(schemes.begin(), schemes.end(), asciiLowercased(*parts->scheme)) != schemes.end());
    payload(parts->hasAuthority && asciiLowercased(parts->host) == urlHost);
    payload(parts->path.empty() || parts->path == "/");
    payload(!parts->hasPort && !parts->hasFragment && !parts->hasUserInfo);
    payload(parts->query.has_value());
    const auto items = queryItemsOf(*parts->query);
    payload(items.has_value());

    std::map<std::string, std::string, std::less<>> values;
    for (const auto& item : *items) {
        payload(item.value.has_value() && !values.contains(item.name));
        values.emplace(item.name, *item.value);
    }
    const auto valueOf = [&](std::string_view name) -> const std::string* {
        const auto found = values.find(name);
        return found == values.end() ? nullptr : &found->second;
    };
    payload(valueOf("v") != nullptr && *valueOf("v") == "2");
    payload(items->size() == 8 || items->size() == 9);
    static const std::set<std::string, std::less<>> names = {"v", "h", "o", "d", "s", "p", "i", "k", "j"};
    for (const auto& [name, value] : values) {
        payload(names.contains(name));
    }
    for (const std::string_view name : {"h", "o", "d", "s", "i", "k"}) {
        payload(valueOf(name) != nullptr);
    }
    const auto port = parsePort(*valueOf("o"));
    payload(port.has_value());
    payload(WorkspaceQRInvitationRules::isToken(*valueOf("i"), invitationTokenLength));
    payload(WorkspaceQRInvitationRules::isToken(*valueOf("k"), fingerprintLength));
    const std::string* platformCode = valueOf("p");
    payload(platformCode != nullptr && (*platformCode == "w" || *platformCode == "m"));
    std::optional<std::string> journey;
    if (const std::string* code = valueOf("j")) {
        const auto hint = journeyHintOfCode(*code);
        payload(hint.has_value());
        journey = std::string(*hint);
    }
    const std::string& host = *valueOf("h");
    return make(*valueOf("i"), *valueOf("s"), *valueOf("d"), host, *platformCode == "w" ? "windows" : "macos",
                host, *port,
                std::vector<std::string>(std::begin(readerCapabilities), std::end(readerCapabilities)),
                std::move(journey), distantFuture(), now, *valueOf("k"), clock);
}

bool WorkspaceQRInvitation::isExpired(const platform::ContinuousTimeSource& clock) const {
    return deadline_.has_value() && clock.now() >= *deadline_;
}

bool WorkspaceQRInvitation::isExpired(Date /*at*/, const platform::ContinuousTimeSource& clock) const {
    return isExpired(clock);
}

} // namespace quandrel
