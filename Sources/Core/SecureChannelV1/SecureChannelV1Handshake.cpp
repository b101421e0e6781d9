#include "Core/SecureChannelV1/SecureChannelV1Handshake.hpp"

#include <algorithm>
#include <cstdio>

namespace quandrel {

namespace {

bool knownLane(const std::string& lane) {
    return lane == SecureChannelV1::laneControl || lane == SecureChannelV1::laneScreen ||
           lane == SecureChannelV1::laneCamera;
}

void requireValidLaneOptions(const std::vector<std::string>& lanes) {
    bool valid = !lanes.empty() && std::all_of(lanes.begin(), lanes.end(), knownLane);
    for (std::size_t i = 0; valid && i < lanes.size(); ++i) {
        valid = std::find(lanes.begin() + static_cast<std::ptrdiff_t>(i) + 1, lanes.end(), lanes[i]) ==
                lanes.end();
    }
    if (!valid) {
        throw SecureChannelV1UsageError::invalidOptions(
            "Lanes must be a non-empty list of distinct control, screen or camera lanes.");
    }
}

} // namespace

// ---- Pairing code ----

std::string SecureChannelV1PairingCode::fromOutputKeyingMaterial(const std::array<std::uint8_t, 32>& okm) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        word = 0;
        for (std::size_t j = 0; j < 8; ++j) {
            word = (word << 8) | okm[8 * i + j];
        }
        if (word < unbiasedLimit) {
            break;
        }
    }
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(word % 1'000'000));
    return std::string(digits, 6);
}

std::string SecureChannelV1PairingCode::derive(const platform::SymmetricKey& prk, ByteView transcriptHash) {
    Bytes info(label.begin(), label.end());
    info.insert(info.end(), transcriptHash.begin(), transcriptHash.end());
    Bytes okm = platform::hkdfSha256Expand(prk.bytes(), info, 32);
    std::array<std::uint8_t, 32> words{};
    std::copy(okm.begin(), okm.end(), words.begin());
    platform::secureZero(okm);
    auto code = fromOutputKeyingMaterial(words);
    platform::secureZero(words);
    return code;
}

// ---- Shared base ----

SecureChannelV1HandshakeBase::SecureChannelV1HandshakeBase(SecureChannelV1Options options)
    : options_(std::move(options)) {
    requireValidLaneOptions(options_.lanes);
    if (!options_.signer) {
        throw SecureChannelV1UsageError::invalidOptions("A handshake needs a signer.");
    }
    if (!options_.entropy) {
        options_.entropy = std::make_shared<SecureChannelV1SystemEntropy>();
    }
    if (options_.random == nullptr) {
        options_.random = &platform::systemRandom();
    }
}

SecureChannelV1HandshakeBase::~SecureChannelV1HandshakeBase() = default;

void SecureChannelV1HandshakeBase::requireLanes(const std::vector<std::string>& requested,
                                                const std::vector<std::string>& offered,
                                                const std::set<std::string>& enabled) {
    for (const auto& lane : requested) {
        if (std::find(offered.begin(), offered.end(), lane) == offered.end()) {
            throw SecureChannelV1Failure(SecureChannelV1ErrorKind::laneNotOffered,
                                         "A requested lane was not offered.");
        }
    }
    for (const auto& lane : requested) {
        if (!enabled.contains(lane)) {
            throw SecureChannelV1Failure(SecureChannelV1ErrorKind::laneUnsupported,
                                         "A requested lane is not supported by this build.");
        }
    }
}

void SecureChannelV1HandshakeBase::requireState(std::string_view current, std::string_view expected) {
    if (current != expected) {
        throw SecureChannelV1UsageError::wrongState("handshake is in state " + std::string(current) +
                                                    ", expected " + std::string(expected));
    }
}

std::string SecureChannelV1HandshakeBase::checkPeerIdentity(const std::string& peerDeviceId,
                                                            ByteView peerIdentityKey, bool& pinned) const {
    auto fingerprint = SecureChannelV1Identity::fingerprint(peerIdentityKey);
    const auto mismatch = [] {
        return SecureChannelV1Failure(SecureChannelV1ErrorKind::pinMismatch,
                                      "The peer's identity does not match the paired device.");
    };
    pinned = false;
    if (options_.lookupPinnedFingerprint) {
        if (const auto pin = options_.lookupPinnedFingerprint(peerDeviceId)) {
            if (*pin != fingerprint) {
                throw mismatch();
            }
            pinned = true;
        }
    }
    // A pin belongs to the connection: the key alone does not do when the
    // invitation also named the device.
    if (options_.requiredPeerDeviceId && *options_.requiredPeerDeviceId != peerDeviceId) {
        throw mismatch();
    }
    return fingerprint;
}

void SecureChannelV1HandshakeBase::deriveKeys(const platform::P256PrivateKey& ephemeral,
                                              ByteView peerEphemeralKey, const std::string& sessionId,
                                              bool isClient) {
    Bytes shared = ephemeral.sharedSecret(platform::P256PublicKey::fromX963(peerEphemeralKey));
    auto prk = SecureChannelV1Crypto::prk(*transcript_, shared);
    platform::secureZero(shared);
    auto schedule = std::make_shared<SecureChannelV1KeySchedule>(prk, sessionId, isClient);
    auto sender =
        schedule->sender(SecureChannelV1::laneHandshake, SecureChannelV1::handshakeMaxPlaintextBytes);
    auto receiver =
        schedule->receiver(SecureChannelV1::laneHandshake, SecureChannelV1::handshakeMaxPlaintextBytes);
    prk_ = std::move(prk);
    schedule_ = std::move(schedule);
    handshakeSender_.emplace(std::move(sender));
    handshakeReceiver_.emplace(std::move(receiver));
}

SecureChannelV1Session SecureChannelV1HandshakeBase::makeSession(const std::string& sessionId,
                                                                 const std::string& peerDeviceId,
                                                                 std::string peerFingerprint, bool pinned,
                                                                 std::vector<std::string> lanes) {
    SecureChannelV1Session session;
    session.schedule = schedule_;
    session.sessionId = sessionId;
    session.localDeviceId = options_.deviceId;
    session.peerDeviceId = peerDeviceId;
    session.peerIdentityFingerprint = std::move(peerFingerprint);
    session.peerWasPinned = pinned;
    session.lanes = std::move(lanes);
    session.transcriptHash = *transcript_;
    pairingCode_ = SecureChannelV1PairingCode::derive(*prk_, *transcript_);
    prk_.reset(); // the schedule keeps its own copy for the lanes
    return session;
}

} // namespace quandrel
