#pragma once

// The secure-channel settings of one control connection, copied by its transport
// when it is made, and the build-wide policy.

#include "Core/SecureChannelV1/SecureChannelV1Crypto.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Handshake.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

enum class SecureChannelV1Mode { off, optional, required };

namespace SecureChannelV1Modes {
inline constexpr std::array allCases = {SecureChannelV1Mode::off, SecureChannelV1Mode::optional,
                                        SecureChannelV1Mode::required};
}

std::string_view toString(SecureChannelV1Mode mode);
// Exact raw values only ("off", "optional", "required").
std::optional<SecureChannelV1Mode> parseSecureChannelV1Mode(std::string_view rawValue);

namespace SecureChannelV1BuildConfiguration {
// The capability word by which a host offers the channel.
inline constexpr std::string_view capability = "secure.channel.v1";
inline constexpr SecureChannelV1Mode mode = SecureChannelV1Mode::required;
inline constexpr bool downgradeAllowed = false;
} // namespace SecureChannelV1BuildConfiguration

// What a host lets a stranger's handshake do once its hello has parsed.
enum class SecureChannelV1HandshakeAdmission {
    admitted,
    // Answered, but it may go on past the reveal only for a device whose id and
    // identity key are those of a trusted peer: strangers beyond their budget never
    // get a finish, so no pairing code ever exists for them.
    trustedPeersOnly,
};

// At most one system-log line a second per reason for the failures it is shared
// by (the connections of one listener); the next line that passes says how many
// it stood for. Any thread.
class SecureChannelV1LogThrottle {
public:
    // None: drop the line. Else the count of lines dropped since the last one.
    std::optional<std::size_t> pass(std::string_view reason);

private:
    struct Entry {
        std::chrono::steady_clock::time_point at;
        std::size_t dropped = 0;
    };
    std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> entries_;
};

struct SecureChannelV1ControlConfiguration {
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr double handshakeTimeoutSeconds = 10.0;
    static constexpr double sessionLifetimeSeconds = 43'200.0;
    static constexpr std::uint64_t sequenceLimitCount = std::uint64_t{1} << 40;
    static constexpr std::size_t maxPlaintextBytes = 1'048'552;
    // How long an accepted connection may stay plain before it proves itself; one
    // answered discovery resolve buys it once more.
    static constexpr double plaintextPhaseTimeoutSeconds = 10.0;

    static std::chrono::system_clock::time_point systemClock() { return std::chrono::system_clock::now(); }

    SecureChannelV1Mode mode = SecureChannelV1Mode::required;
    std::string deviceID;
    // None: this end cannot run a handshake.
    std::shared_ptr<const SecureChannelV1Signer> signer;
    SecureChannelV1PinnedFingerprintLookup lookupPinnedFingerprint;
    double handshakeTimeout = handshakeTimeoutSeconds;
    double sessionLifetime = sessionLifetimeSeconds;
    std::uint64_t sequenceLimit = sequenceLimitCount;
    Clock clock = systemClock;
    // The device id a QR invitation named: the peer must prove exactly this id.
    std::optional<std::string> pinnedPeerDeviceID;
    // This end's own capability words. A host negotiates binary file chunks and
    // large files from these and the client's request, never from what the request
    // claims the host offers. Empty: neither is ever enabled.
    std::vector<std::string> localCapabilities;
    double plaintextPhaseTimeout = plaintextPhaseTimeoutSeconds;
    // Asked by a host for every hello that parsed, before it is answered, with
    // `peerAddress`; it bounds what strangers' handshakes may cost and pair.
    // Empty: all are admitted.
    std::function<SecureChannelV1HandshakeAdmission(const std::string& peerAddress)> admitHandshake;
    // For a handshake admitted for trusted peers only: asked with the device id and
    // identity-key fingerprint its reveal presents; false (or empty) ends it there
    // with identityUnavailable, before the host's finish.
    std::function<bool(const std::string& deviceID, const std::string& fingerprint)> isTrustedPeer;
    // The peer's IPv4 address, set by the listener on an accepted connection's copy.
    std::string peerAddress;
    // Shared by the connections of one listener; none: every line is written.
    std::shared_ptr<SecureChannelV1LogThrottle> logThrottle;
    // Session ids, nonces and ephemeral keys of this end's handshakes; none: the
    // system's generator. Tests and fuzzing fix them so that a run replays.
    std::shared_ptr<SecureChannelV1Entropy> entropy;
    std::shared_ptr<platform::RandomSource> random;

    // Mode required, no identity, no pins: never handshakes.
    static SecureChannelV1ControlConfiguration unconfigured();
    // The build's mode with this device's identity.
    static SecureChannelV1ControlConfiguration
    forBuild(std::string deviceID, std::shared_ptr<const SecureChannelV1Signer> signer,
             SecureChannelV1PinnedFingerprintLookup lookupPinnedFingerprint,
             std::vector<std::string> localCapabilities = {});

    // A copy for a connection that follows a QR invitation: mode required, and the
    // invitation's key pinned for the connection whatever id the peer claims (the
    // invitation is fresher than a stored pin); the peer must also prove the
    // invitation's device id.
    SecureChannelV1ControlConfiguration requiringQRPeer(std::string deviceID, std::string fingerprint) const;

    // Mode not off and a signer present.
    bool canHandshake() const;
    bool advertisesCapability() const { return canHandshake(); }

    // Fresh options for one handshake (lane "control" offered and enabled), or none
    // when this end cannot handshake.
    std::optional<SecureChannelV1Options> handshakeOptions() const;
};

} // namespace quandrel
