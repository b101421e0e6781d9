#pragma once

// The five-message handshake: hello, accept and reveal in plain, then one sealed
// finish from each end. The client commits to its whole reveal before it sees the
// host's keys; both ends hash the same three canonical messages into one transcript,
// derive the same keys from it and the ECDH secret, and each signs the transcript
// with its long-term identity. Neither object has a lock or a timer: the control
// transport drives one per connection under its own lock.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Crypto/P256.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Crypto.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Error.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Records.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Session.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Wire.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// Answers the identity fingerprint pinned for a peer device id, or none. Callable
// from any thread; it runs under the transport's lock and must not call back into it.
using SecureChannelV1PinnedFingerprintLookup =
    std::function<std::optional<std::string>(const std::string& peerDeviceId)>;

struct SecureChannelV1Options {
    std::string deviceId;
    std::shared_ptr<const SecureChannelV1Signer> signer;
    // Client: the lanes it requests. Host: the lanes it offers.
    std::vector<std::string> lanes;
    // The lanes this build accepts at all.
    std::set<std::string> enabledLanes;
    // Empty: nothing is pinned.
    SecureChannelV1PinnedFingerprintLookup lookupPinnedFingerprint;
    // The device id the peer must prove (a QR invitation names it); none: any id.
    std::optional<std::string> requiredPeerDeviceId;
    // Session ids and nonces; the system's generator in every configuration.
    std::shared_ptr<SecureChannelV1Entropy> entropy = std::make_shared<SecureChannelV1SystemEntropy>();
    // Draws the ephemeral keys; the system's generator unless a test fixes them.
    platform::RandomSource* random = &platform::systemRandom();
};

// The six-digit code both ends of one handshake show, bound to its keys and
// transcript: a relay that runs two handshakes shows a different code on each leg.
namespace SecureChannelV1PairingCode {

inline constexpr std::string_view label = "pairing-code-v1";
// The largest multiple of 1,000,000 below 2^64: words at or above it would make
// some codes likelier than others.
inline constexpr std::uint64_t unbiasedLimit = 18'446'744'073'709'000'000ULL;

// okm = HKDF-Expand(prk, label || transcript hash, 32); then code(okm).
std::string derive(const platform::SymmetricKey& prk, ByteView transcriptHash);
// The first of the four big-endian 64-bit words below the limit, else the last,
// modulo 1,000,000, as six digits.
std::string fromOutputKeyingMaterial(const std::array<std::uint8_t, 32>& okm);

} // namespace SecureChannelV1PairingCode

class SecureChannelV1HandshakeBase {
public:
    SecureChannelV1HandshakeBase(const SecureChannelV1HandshakeBase&) = delete;
    SecureChannelV1HandshakeBase& operator=(const SecureChannelV1HandshakeBase&) = delete;

    // Set by the first protocol failure; every later step then fails with `closed`.
    bool failed() const { return failed_; }

    // Six ASCII digits bound to this handshake's keys and transcript, once complete;
    // both ends show the same code.
    const std::optional<std::string>& pairingCode() const { return pairingCode_; }

    // Every requested lane must be offered (laneNotOffered), then enabled (laneUnsupported).
    static void requireLanes(const std::vector<std::string>& requested,
                             const std::vector<std::string>& offered, const std::set<std::string>& enabled);

protected:
    explicit SecureChannelV1HandshakeBase(SecureChannelV1Options options);
    ~SecureChannelV1HandshakeBase();

    // Runs one public step: refuses once failed; a protocol failure marks the
    // handshake failed; any other error leaves it as it was.
    template <class Step> auto guarded(Step&& step) -> decltype(step()) {
        if (failed_) {
            throw SecureChannelV1UsageError::closed();
        }
        try {
            return step();
        } catch (const SecureChannelV1Failure&) {
            failed_ = true;
            throw;
        }
    }

    static void requireState(std::string_view current, std::string_view expected);

    // The fingerprint of the peer's identity key after the pin and device checks;
    // `pinned` tells whether a pinned fingerprint matched.
    std::string checkPeerIdentity(const std::string& peerDeviceId, ByteView peerIdentityKey,
                                  bool& pinned) const;

    // HKDF-Extract and the key schedule of the handshake lane; keeps the key until
    // the session exists so the pairing code can be derived from it.
    void deriveKeys(const platform::P256PrivateKey& ephemeral, ByteView peerEphemeralKey,
                    const std::string& sessionId, bool isClient);
    SecureChannelV1Session makeSession(const std::string& sessionId, const std::string& peerDeviceId,
                                       std::string peerFingerprint, bool pinned,
                                       std::vector<std::string> lanes);

    SecureChannelV1Options options_;
    bool failed_ = false;
    std::optional<Bytes> transcript_;
    std::shared_ptr<SecureChannelV1KeySchedule> schedule_;
    std::optional<SecureChannelV1Sender> handshakeSender_;
    std::optional<SecureChannelV1Receiver> handshakeReceiver_;
    std::optional<SecureChannelV1Session> session_;

private:
    std::optional<platform::SymmetricKey> prk_;
    std::optional<std::string> pairingCode_;
};

// The connecting end. Calls come in the order createHello, receiveAccept,
// receiveHostFinish, each once.
class SecureChannelV1ClientHandshake final : public SecureChannelV1HandshakeBase {
public:
    // Throws invalidOptions unless the lanes are one to three distinct known names.
    explicit SecureChannelV1ClientHandshake(SecureChannelV1Options options);

    // The hello text to send in plain.
    std::string createHello();
    // The reveal text to send in plain. The bytes form checks UTF-8 first (before
    // the state), and a refusal there ends the handshake.
    std::string receiveAccept(ByteView bytes);
    std::string receiveAccept(std::string_view text);
    // One sealed handshake record with its prefix; returns the sealed client finish.
    Bytes receiveHostFinish(ByteView record);

    const std::optional<SecureChannelV1Session>& session() const { return session_; }

private:
    enum class State { new_, helloSent, revealSent, completed };
    static std::string_view name(State state);
    void requireState(State expected) const;
    std::string acceptText(std::string_view text);
    Bytes finish(const Bytes& hostSignature);

    State state_ = State::new_;
    std::optional<platform::P256PrivateKey> ephemeral_;
    std::optional<SecureChannelV1Hello> hello_;
    std::optional<SecureChannelV1Keyed> reveal_;
    std::optional<SecureChannelV1Keyed> accept_;
};

// The accepting end. Calls come in the order receiveHello, receiveReveal,
// receiveClientFinish, each once.
class SecureChannelV1HostHandshake final : public SecureChannelV1HandshakeBase {
public:
    explicit SecureChannelV1HostHandshake(SecureChannelV1Options options);

    // The accept text to send in plain.
    std::string receiveHello(ByteView bytes);
    std::string receiveHello(std::string_view text);
    // The sealed host finish record.
    Bytes receiveReveal(ByteView bytes);
    Bytes receiveReveal(std::string_view text);
    // One sealed handshake record with its prefix.
    void receiveClientFinish(ByteView record);

    const std::optional<SecureChannelV1Session>& session() const { return session_; }

private:
    enum class State { new_, acceptSent, finishSent, completed };
    static std::string_view name(State state);
    void requireState(State expected) const;
    std::string helloText(std::string_view text);
    Bytes revealText(std::string_view text);
    void finish(const Bytes& clientSignature);

    State state_ = State::new_;
    std::optional<platform::P256PrivateKey> ephemeral_;
    std::optional<SecureChannelV1Hello> hello_;
    std::optional<SecureChannelV1Keyed> accept_;
    std::optional<SecureChannelV1Keyed> reveal_;
    std::optional<Bytes> hostSignature_;
};

} // namespace quandrel
