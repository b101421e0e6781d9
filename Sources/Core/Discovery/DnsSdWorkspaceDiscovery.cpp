#include "Core/Discovery/DnsSdWorkspaceDiscovery.hpp"

#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Normalization.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <algorithm>
#include <map>

namespace quandrel {

namespace {

std::string errorDescription(DnsSdWorkspaceDiscoveryError::Case kind, const std::string& detail) {
    using Case = DnsSdWorkspaceDiscoveryError::Case;
    switch (kind) {
    case Case::browserFailed:
        return "Bonjour browse failed: " + detail;
    case Case::connectionFailed:
        return "Bonjour identity resolution failed: " + detail;
    case Case::invalidService:
        return "The Bonjour result is not a supported Workspace service.";
    case Case::invalidTXTRecord:
        return "The Bonjour TXT record is invalid or exposes unsupported fields.";
    case Case::invalidIdentity:
        return "The resolved Workspace identity is invalid.";
    case Case::localNetworkDenied:
        return "Local Network access is denied. Enable it in Settings to find nearby computers.";
    case Case::timeout:
        return "Bonjour discovery timed out.";
    case Case::expiredInstance:
        return "The discovery service instance is no longer current.";
    }
    return {};
}

bool isAsciiAlphanumeric(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9');
}

// Decodes one scalar of valid UTF-8 at `at` and moves past it.
char32_t nextScalar(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    char32_t value = lead;
    if (lead >= 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else if (lead >= 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xC0) {
        length = 2;
        value = lead & 0x1F;
    }
    for (std::size_t i = 1; i < length && at + i < text.size(); ++i) {
        value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    at += length;
    return value;
}

constexpr std::string_view sidKey = "sid";
constexpr std::string_view roleKey = "role";
constexpr std::string_view endpointKey = "ep";

} // namespace

DnsSdWorkspaceDiscoveryError::DnsSdWorkspaceDiscoveryError(Case kind, std::string detail)
    : Error(errorDescription(kind, detail)), kind(kind), detail(std::move(detail)) {}

DnsSdWorkspaceDiscoveryError DnsSdWorkspaceDiscoveryError::browserFailed(std::string detail) {
    return {Case::browserFailed, std::move(detail)};
}
DnsSdWorkspaceDiscoveryError DnsSdWorkspaceDiscoveryError::connectionFailed(std::string detail) {
    return {Case::connectionFailed, std::move(detail)};
}
DnsSdWorkspaceDiscoveryError DnsSdWorkspaceDiscoveryError::invalidService() {
    return {Case::invalidService, {}};
}
DnsSdWorkspaceDiscoveryError DnsSdWorkspaceDiscoveryError::invalidTXTRecord() {
    return {Case::invalidTXTRecord, {}};
}
DnsSdWorkspaceDiscoveryError DnsSdWorkspaceDiscoveryError::invalidIdentity() {
    return {Case::invalidIdentity, {}};
}
DnsSdWorkspaceDiscoveryError DnsSdWorkspaceDiscoveryError::localNetworkDenied() {
    return {Case::localNetworkDenied, {}};
}
DnsSdWorkspaceDiscoveryError DnsSdWorkspaceDiscoveryError::timeout() {
    return {Case::timeout, {}};
}
DnsSdWorkspaceDiscoveryError DnsSdWorkspaceDiscoveryError::expiredInstance() {
    return {Case::expiredInstance, {}};
}

// ---- Contract ----

namespace DnsSdWorkspaceDiscoveryContract {

const std::set<std::string>& requiredTXTKeys() {
    static const std::set<std::string> keys = {std::string(txtVersionKey), std::string(protocolVersionKey),
                                               std::string(roleKey), std::string(endpointKey),
                                               std::string(sidKey)};
    return keys;
}

std::string asciiServiceHint(std::string_view displayName) {
    const std::string composed = platform::canonicalComposition(displayName);
    std::string hint;
    bool previousWasOther = false;
    std::size_t at = 0;
    while (at < composed.size()) {
        const char32_t scalar = nextScalar(composed, at);
        const bool keep = isAsciiAlphanumeric(scalar);
        if (keep) {
            hint.push_back(static_cast<char>(scalar));
        } else if (!previousWasOther) {
            hint.push_back('-');
        }
        previousWasOther = !keep;
    }
    const auto first = hint.find_first_not_of('-');
    if (first == std::string::npos) {
        return {};
    }
    const auto last = hint.find_last_not_of('-');
    return hint.substr(first, last - first + 1);
}

std::string serviceInstanceName(std::string_view displayName, std::string_view instanceID) {
    const std::string id8 = platform::prefixCharacters(platform::trimWhitespaceAndNewlines(instanceID), 8);
    const std::string suffix = "-" + id8;
    const std::string hint = asciiServiceHint(displayName);
    // A DNS label holds 63 bytes; an identifier of wide characters still leaves one.
    const auto room = std::max<std::ptrdiff_t>(1, 63 - static_cast<std::ptrdiff_t>(suffix.size()));
    std::string kept = hint.substr(0, static_cast<std::size_t>(room));
    if (kept.empty()) {
        kept = "Mac";
    }
    return kept + suffix;
}

bool isCollisionSuffix(std::string_view text) {
    const auto characters = platform::splitCharacters(text);
    if (characters.size() <= 2 || characters.front() != "(" || characters.back() != ")") {
        return false;
    }
    return std::all_of(characters.begin() + 1, characters.end() - 1,
                       [](std::string_view character) { return platform::isNumber(character); });
}

std::string userFacingServiceName(std::string_view name, std::string_view instanceID,
                                  std::string_view nearbyWindowsComputerFallback,
                                  std::string_view nearbyComputerFallback) {
    const std::string t = platform::trimWhitespaceAndNewlines(name);
    const std::string id8 = platform::prefixCharacters(instanceID, 8);
    const std::string productPrefix = "Quandrel " + id8;
    if (t.starts_with(productPrefix)) {
        const std::string rest =
            platform::trimWhitespaceAndNewlines(std::string_view(t).substr(productPrefix.size()));
        if (rest.empty() || isCollisionSuffix(rest)) {
            return std::string(nearbyWindowsComputerFallback);
        }
    }
    for (const std::string& candidate : {"-" + id8, " (" + id8 + ")"}) {
        const auto position = t.rfind(candidate);
        if (position == std::string::npos) {
            continue;
        }
        const std::string tail =
            platform::trimWhitespaceAndNewlines(std::string_view(t).substr(position + candidate.size()));
        if (tail.empty() || isCollisionSuffix(tail)) {
            const std::string head =
                platform::trimWhitespaceAndNewlines(std::string_view(t).substr(0, position));
            return head.empty() ? std::string(nearbyComputerFallback) : head;
        }
    }
    return t;
}

bool isValidInstanceID(std::string_view text) {
    if (text.size() < 22 || text.size() > 64) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return isAsciiAlphanumeric(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
}

TXTEntries decodeEntries(ByteView data) {
    TXTEntries entries;
    std::set<std::string> seen;
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t length = data[at];
        ++at;
        if (length == 0 || data.size() - at < length) {
            throw DnsSdWorkspaceDiscoveryError::invalidTXTRecord();
        }
        const std::string text(reinterpret_cast<const char*>(data.data() + at), length);
        at += length;
        if (!platform::isValidUtf8(text)) {
            throw DnsSdWorkspaceDiscoveryError::invalidTXTRecord();
        }
        const auto equals = text.find('=');
        if (equals == std::string::npos || equals == 0) {
            throw DnsSdWorkspaceDiscoveryError::invalidTXTRecord();
        }
        std::string key = platform::lowercased(std::string_view(text).substr(0, equals));
        if (key.empty() || !seen.insert(key).second) {
            throw DnsSdWorkspaceDiscoveryError::invalidTXTRecord();
        }
        entries.emplace_back(std::move(key), text.substr(equals + 1));
    }
    return entries;
}

Bytes encodeEntries(const TXTEntries& entries) {
    Bytes data;
    for (const auto& [key, value] : entries) {
        const std::string text = key + "=" + value;
        if (text.size() > 255) {
            throw DnsSdWorkspaceDiscoveryError::invalidTXTRecord();
        }
        data.push_back(static_cast<std::uint8_t>(text.size()));
        data.insert(data.end(), text.begin(), text.end());
    }
    return data;
}

} // namespace DnsSdWorkspaceDiscoveryContract

// ---- TXT record ----

DnsSdWorkspaceTXTRecord DnsSdWorkspaceTXTRecord::forInstanceID(std::string_view instanceID) {
    std::string trimmed = platform::trimWhitespaceAndNewlines(instanceID);
    if (!DnsSdWorkspaceDiscoveryContract::isValidInstanceID(trimmed)) {
        throw DnsSdWorkspaceDiscoveryError::invalidTXTRecord();
    }
    return {std::string(DnsSdWorkspaceDiscoveryContract::txtVersion), std::string(ProtocolConstants::version),
            std::string(DnsSdWorkspaceDiscoveryContract::endpoint),
            std::string(DnsSdWorkspaceDiscoveryContract::desktopRole), std::move(trimmed)};
}

DnsSdWorkspaceTXTRecord DnsSdWorkspaceTXTRecord::fromNetworkData(ByteView data) {
    namespace Contract = DnsSdWorkspaceDiscoveryContract;
    const auto entries = Contract::decodeEntries(data);
    std::map<std::string, std::string, std::less<>> values(entries.begin(), entries.end());
    for (const auto& [key, value] : values) {
        if (!Contract::requiredTXTKeys().contains(key)) {
            throw DnsSdWorkspaceDiscoveryError::invalidTXTRecord();
        }
    }
    const auto valueOf = [&](std::string_view key) -> const std::string& {
        const auto found = values.find(key);
        if (found == values.end()) {
            throw DnsSdWorkspaceDiscoveryError::invalidTXTRecord();
        }
        return found->second;
    };
    const auto require = [&](std::string_view key, std::string_view expected) {
        if (valueOf(key) != expected) {
            throw DnsSdWorkspaceDiscoveryError::invalidTXTRecord();
        }
    };
    require(Contract::txtVersionKey, Contract::txtVersion);
    require(Contract::protocolVersionKey, ProtocolConstants::version);
    require(endpointKey, Contract::endpoint);
    require(roleKey, Contract::desktopRole);
    std::string sid = platform::trimWhitespaceAndNewlines(valueOf(sidKey));
    if (!Contract::isValidInstanceID(sid)) {
        throw DnsSdWorkspaceDiscoveryError::invalidTXTRecord();
    }
    return {valueOf(Contract::txtVersionKey), valueOf(Contract::protocolVersionKey), valueOf(endpointKey),
            valueOf(roleKey), std::move(sid)};
}

Bytes DnsSdWorkspaceTXTRecord::networkData() const {
    return DnsSdWorkspaceDiscoveryContract::encodeEntries({
        {std::string(DnsSdWorkspaceDiscoveryContract::txtVersionKey), version},
        {std::string(DnsSdWorkspaceDiscoveryContract::protocolVersionKey), protocolVersion},
        {std::string(roleKey), role},
        {std::string(endpointKey), endpoint},
        {std::string(sidKey), instanceID},
    });
}

} // namespace quandrel
