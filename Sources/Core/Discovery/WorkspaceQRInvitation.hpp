#pragma once

// The QR invitation: a URL that lets a phone or tablet reach the host's
// workspace listener without browsing, pin the host's secure-channel key by
// its fingerprint and present a one-time token.

#include "Platform/Clock/ContinuousClock.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Crypto/Crypto.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class WorkspaceQRInvitationError : public Error {
public:
    enum class Case { invalidInvitation, invalidPayload, expiredOrUnsupported };

    Case kind;

    static WorkspaceQRInvitationError invalidInvitation() {
        return WorkspaceQRInvitationError(Case::invalidInvitation);
    }
    static WorkspaceQRInvitationError invalidPayload() {
        return WorkspaceQRInvitationError(Case::invalidPayload);
    }
    static WorkspaceQRInvitationError expiredOrUnsupported() {
        return WorkspaceQRInvitationError(Case::expiredOrUnsupported);
    }

    bool operator==(const WorkspaceQRInvitationError& other) const { return kind == other.kind; }

private:
    explicit WorkspaceQRInvitationError(Case kind);
};

class WorkspaceQRInvitation {
public:
    using Date = std::chrono::system_clock::time_point;

    static constexpr int currentVersion = 2;
    static constexpr std::string_view invitationScheme = "zorvalis";
    static constexpr std::string_view urlHost = "connect";
    // Local validity from the moment an invitation is made or read.
    static constexpr std::chrono::seconds lifetime{300};
    static const std::vector<std::string>& acceptedURLSchemes();
    // The expiry date of an invitation read from a URL: as late as a date can be.
    static constexpr Date distantFuture() { return Date::max(); }

    // Checks the fields (device, instance identifier, platform, IPv4 host, port,
    // journey) and throws invalidInvitation at the first that fails; the token,
    // fingerprint, display name, capabilities and dates are stored unchecked.
    // `now` is not consulted.
    static WorkspaceQRInvitation
    make(std::string invitationID, std::optional<std::string> serviceInstanceID, std::string deviceID,
         std::string displayName, std::string platform, std::string host, std::uint16_t port,
         std::vector<std::string> capabilities, std::optional<std::string> journeyHint, Date expiresAt,
         Date now, std::string hostIdentityFingerprint,
         const platform::ContinuousTimeSource& clock = platform::systemContinuousTime());

    // 16 random bytes as unpadded URL-safe base64: 22 characters.
    static std::string randomToken(platform::RandomSource& source = platform::systemRandom());

    // zorvalis://connect?v=2&h=…&o=…&d=…&s=…&p=…&i=…&k=…[&j=…]; throws
    // invalidInvitation for a malformed token or fingerprint.
    std::string encodedURL() const;

    // Reads an invitation URL: invalidPayload for anything that is not a
    // well-formed invitation URL, invalidInvitation for fields that break the
    // rules. The reader's copy is valid for 300 s from now.
    static WorkspaceQRInvitation
    fromEncodedURL(std::string_view url, Date now,
                   const platform::ContinuousTimeSource& clock = platform::systemContinuousTime());

    // True once 300 s have passed on the continuous clock since construction.
    bool isExpired(const platform::ContinuousTimeSource& clock = platform::systemContinuousTime()) const;
    // The same answer; the date is not consulted.
    bool isExpired(Date at,
                   const platform::ContinuousTimeSource& clock = platform::systemContinuousTime()) const;

    int version() const { return version_; }
    const std::string& invitationID() const { return invitationID_; }
    const std::optional<std::string>& serviceInstanceID() const { return serviceInstanceID_; }
    const std::string& deviceID() const { return deviceID_; }
    const std::string& displayName() const { return displayName_; }
    const std::string& platform() const { return platform_; }
    const std::string& host() const { return host_; }
    std::uint16_t port() const { return port_; }
    const std::vector<std::string>& capabilities() const { return capabilities_; }
    const std::optional<std::string>& journeyHint() const { return journeyHint_; }
    const std::string& hostIdentityFingerprint() const { return hostIdentityFingerprint_; }
    Date expiresAt() const { return expiresAt_; }
    std::optional<platform::ContinuousInstant> deadline() const { return deadline_; }

    bool operator==(const WorkspaceQRInvitation&) const = default;

private:
    WorkspaceQRInvitation() = default;

    int version_ = currentVersion;
    std::string invitationID_;
    std::optional<std::string> serviceInstanceID_;
    std::string deviceID_;
    std::string displayName_;
    std::string platform_;
    std::string host_;
    std::uint16_t port_ = 0;
    std::vector<std::string> capabilities_;
    std::optional<std::string> journeyHint_;
    std::string hostIdentityFingerprint_;
    Date expiresAt_;
    std::optional<platform::ContinuousInstant> deadline_;
};

namespace WorkspaceQRInvitationRules {
// `length` bytes, each an ASCII letter, digit, "-" or "_".
bool isToken(std::string_view text, std::size_t length);
// Canonical dotted decimal with a first octet of 1-223 other than 127.
bool isInvitationHost(std::string_view text);
} // namespace WorkspaceQRInvitationRules

} // namespace quandrel
