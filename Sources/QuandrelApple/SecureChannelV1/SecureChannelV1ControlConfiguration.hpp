#pragma once

// The secure-channel settings of one control connection, copied by its transport
// when it is made, and the build-wide policy.

#include "QuandrelApple/SecureChannelV1/SecureChannelV1Crypto.hpp"
#include "QuandrelApple/SecureChannelV1/SecureChannelV1Handshake.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
    // Asked for every handshake this end is about to run, before anything of it
    // is sent; false refuses it (no options: the transport fails). A host uses
    // it to bound how many handshakes strangers may start. Empty: all may run.
    std::function<bool()> admitHandshake;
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
