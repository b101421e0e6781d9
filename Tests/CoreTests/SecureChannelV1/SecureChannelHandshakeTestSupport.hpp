#pragma once

#include "Platform/Crypto/P256.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Crypto.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Handshake.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Messages.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quandrel::testing {

// A signing identity from a fixed scalar: the same key in every run.
inline std::shared_ptr<const SecureChannelV1Signer> fixedSigner(std::uint8_t seed) {
    return std::make_shared<SecureChannelV1SoftwareSigner>(
        platform::P256PrivateKey::fromRawScalar(Bytes(32, seed)));
}

inline std::string fingerprintOf(const SecureChannelV1Signer& signer) {
    return SecureChannelV1Identity::fingerprint(signer.publicKey());
}

inline SecureChannelV1Options handshakeOptions(std::string deviceId,
                                               std::shared_ptr<const SecureChannelV1Signer> signer,
                                               std::vector<std::string> lanes = {"control"},
                                               std::set<std::string> enabled = {"control"}) {
    SecureChannelV1Options options;
    options.deviceId = std::move(deviceId);
    options.signer = std::move(signer);
    options.lanes = std::move(lanes);
    options.enabledLanes = std::move(enabled);
    return options;
}

inline SecureChannelV1PinnedFingerprintLookup pinning(std::string deviceId, std::string fingerprint) {
    return [deviceId, fingerprint](const std::string& asked) -> std::optional<std::string> {
        if (asked == deviceId) {
            return fingerprint;
        }
        return std::nullopt;
    };
}

// The first four bytes of a frame give the length of the rest.
inline Bytes lengthPrefixed(ByteView payload) {
    Bytes out;
    const auto n = static_cast<std::uint32_t>(payload.size());
    out.push_back(static_cast<std::uint8_t>(n >> 24));
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline Bytes lengthPrefixed(std::string_view text) {
    return lengthPrefixed(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace quandrel::testing
