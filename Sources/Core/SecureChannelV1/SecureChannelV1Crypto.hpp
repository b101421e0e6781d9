#pragma once

// Identities, entropy, fingerprints and the handshake's cryptographic steps.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Crypto/P256.hpp"

#include <initializer_list>
#include <string>
#include <string_view>

namespace quandrel {

// A device's long-term P-256 signing identity.
class SecureChannelV1Signer {
public:
    virtual ~SecureChannelV1Signer() = default;
    // 65 bytes, uncompressed X9.63.
    virtual Bytes publicKey() const = 0;
    // ECDSA P-256 over SHA-256 of the message, raw r||s (64 bytes). May throw the
    // signing library's error.
    virtual Bytes sign(ByteView message) const = 0;
};

class SecureChannelV1SoftwareSigner final : public SecureChannelV1Signer {
public:
    explicit SecureChannelV1SoftwareSigner(platform::P256PrivateKey privateKey);

    const platform::P256PrivateKey& key() const { return key_; }

    Bytes publicKey() const override { return publicKey_; }
    Bytes sign(ByteView message) const override { return key_.signature(message); }

private:
    platform::P256PrivateKey key_;
    Bytes publicKey_;
};

// Source of handshake nonces and session identifiers.
class SecureChannelV1Entropy {
public:
    virtual ~SecureChannelV1Entropy() = default;
    virtual Bytes newNonce() = 0;
    virtual std::string newSessionId() = 0;
};

// The system's secure generator; tests may hand in another random source.
class SecureChannelV1SystemEntropy final : public SecureChannelV1Entropy {
public:
    explicit SecureChannelV1SystemEntropy(platform::RandomSource& source = platform::systemRandom())
        : source_(&source) {}

    // 16 random bytes.
    Bytes newNonce() override;
    // 16 random bytes as 32 lower-case hexadecimal digits.
    std::string newSessionId() override;

private:
    platform::RandomSource* source_;
};

namespace SecureChannelV1Identity {

// base64url without padding of SHA-256 over the bytes exactly as given (43 characters).
std::string fingerprint(ByteView publicKey);

// True only for a valid ECDSA P-256 / SHA-256 signature (raw r||s) of the message
// under a 65-byte uncompressed key. Never throws.
bool verify(ByteView signature, ByteView message, ByteView publicKey);

} // namespace SecureChannelV1Identity

namespace SecureChannelV1Crypto {

// SHA-256 of the parts concatenated, with nothing between them.
Bytes sha256(std::initializer_list<ByteView> parts);

// Fails with keyInvalid, "The <name> is not a valid P-256 point.", unless the bytes
// are an uncompressed P-256 point on the curve.
void requireValidPoint(ByteView key, std::string_view name);

// HKDF-Extract with the transcript hash as salt over the ECDH shared secret.
platform::SymmetricKey prk(ByteView transcript, ByteView sharedSecret);

// Host signature label || transcript hash.
Bytes hostSignedMessage(ByteView transcript);
// Client signature label || transcript hash || host's raw signature.
Bytes clientSignedMessage(ByteView transcript, ByteView hostSignature);

} // namespace SecureChannelV1Crypto

} // namespace quandrel
