#pragma once

// NIST P-256 keys: ECDSA with SHA-256 and ECDH. Public keys travel in the 65-byte
// uncompressed X9.63 form; signatures in the raw 64-byte r||s form.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Crypto/Crypto.hpp"

#include <cstddef>
#include <memory>
#include <optional>

namespace quandrel::platform {

inline constexpr std::size_t p256PublicKeyX963Bytes = 65;
inline constexpr std::size_t p256ScalarBytes = 32;
inline constexpr std::size_t p256RawSignatureBytes = 64;
inline constexpr std::size_t p256SharedSecretBytes = 32;

namespace detail {
struct P256KeyHandle;
}

// A validated public key; immutable and cheap to copy.
class P256PublicKey {
public:
    // Exactly 65 bytes: 0x04, then X and Y, each below the field prime, on the curve.
    // Anything else (another length or prefix, the point at infinity, a point off
    // the curve) throws CryptoError::invalidKey.
    static P256PublicKey fromX963(ByteView bytes);
    static std::optional<P256PublicKey> parseX963(ByteView bytes);

    // 0x04 || X || Y.
    Bytes x963Representation() const;

    // ECDSA over the SHA-256 digest of the message, the signature as raw r||s.
    // Any valid signature is accepted, high S included. Never throws: every
    // malformed signature is false.
    bool isValidSignature(ByteView rawSignature, ByteView message) const;

    // Whether Y is the smaller of Y and p - Y, so that X alone fixes the key.
    bool isCompactRepresentable() const;

    bool operator==(const P256PublicKey& other) const;

private:
    explicit P256PublicKey(std::shared_ptr<const detail::P256KeyHandle> handle)
        : handle_(std::move(handle)) {}
    std::shared_ptr<const detail::P256KeyHandle> handle_;
    friend class P256PrivateKey;
};

// A private key, used for signing and for key agreement alike; immutable.
class P256PrivateKey {
public:
    static P256PrivateKey generate(RandomSource& source = systemRandom());
    // A fresh key whose public key satisfies isCompactRepresentable(): the drawn
    // scalar d, or n - d when d's public Y is the larger of Y and p - Y.
    static P256PrivateKey generateCompactRepresentable(RandomSource& source = systemRandom());
    // A 32-byte big-endian scalar d with 1 <= d < n; anything else throws
    // CryptoError::invalidKey.
    static P256PrivateKey fromRawScalar(ByteView scalar);

    // The 32-byte scalar. Secret: wipe the copy when done with it.
    Bytes rawScalar() const;
    P256PublicKey publicKey() const;

    // ECDSA over the SHA-256 digest of the message, returned as raw r||s (64 bytes).
    Bytes signature(ByteView message) const;
    // ECDH: the 32-byte big-endian X coordinate of the shared point.
    Bytes sharedSecret(const P256PublicKey& peer) const;

private:
    explicit P256PrivateKey(std::shared_ptr<const detail::P256KeyHandle> handle)
        : handle_(std::move(handle)) {}
    std::shared_ptr<const detail::P256KeyHandle> handle_;
};

// Conversions between the raw 64-byte form (r then s, 32 bytes each, big-endian)
// and DER. Both refuse anything that is not one well-formed signature value:
// CryptoError::incorrectParameterSize or invalidParameter.
Bytes ecdsaSignatureDerFromRaw(ByteView raw);
Bytes ecdsaSignatureRawFromDer(ByteView der);

} // namespace quandrel::platform
