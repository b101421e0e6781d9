#pragma once

// Hashing, message authentication, key derivation, authenticated encryption and
// secure random bytes. Only published algorithms; no library type crosses this header.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace quandrel::platform {

class CryptoError : public Error {
public:
    enum class Case {
        incorrectKeySize,       // a symmetric key of the wrong length
        incorrectParameterSize, // a nonce, tag, signature or output buffer of the wrong length
        invalidKey,             // a public or private key that does not parse or is not valid
        invalidParameter,       // a value of the right size that is still unusable
        authenticationFailure,  // an authenticated decryption that does not verify
        libraryFailure,         // the cryptography library refused an operation
    };

    Case kind;
    std::string operation; // libraryFailure: the library call; other cases: what was checked

    static CryptoError incorrectKeySize(std::string what);
    static CryptoError incorrectParameterSize(std::string what);
    static CryptoError invalidKey(std::string what);
    static CryptoError invalidParameter(std::string what);
    static CryptoError authenticationFailure();
    // Takes the library's pending error queue into the description.
    static CryptoError libraryFailure(std::string operation);

    bool operator==(const CryptoError& other) const {
        return kind == other.kind && operation == other.operation;
    }

private:
    CryptoError(Case kind, std::string operation, std::string description);
};

// ---- Random bytes ----

// Source of random bytes. Production code always uses systemRandom(); tests hand
// in their own source where a value must be predictable.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Fills every byte or throws.
    virtual void fill(std::span<std::uint8_t> out) = 0;
};

// The cryptographically secure generator of the system (thread-safe).
RandomSource& systemRandom();

Bytes randomBytes(std::size_t count, RandomSource& source = systemRandom());

// ---- Small helpers ----

// Compares the contents in time independent of where they differ; sizes are not secret.
bool constantTimeEqual(ByteView a, ByteView b) noexcept;

// Overwrites memory in a way the compiler cannot remove.
void secureZero(std::span<std::uint8_t> bytes) noexcept;

// Key bytes that are wiped when the value goes. Equality is constant-time.
class SymmetricKey {
public:
    SymmetricKey() = default;
    explicit SymmetricKey(ByteView bytes) : bytes_(bytes.begin(), bytes.end()) {}
    explicit SymmetricKey(Bytes&& bytes) noexcept : bytes_(std::move(bytes)) {}
    SymmetricKey(const SymmetricKey&) = default;
    SymmetricKey(SymmetricKey&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
    SymmetricKey& operator=(const SymmetricKey& other);
    SymmetricKey& operator=(SymmetricKey&& other) noexcept;
    ~SymmetricKey();

    static SymmetricKey random(std::size_t byteCount, RandomSource& source = systemRandom());

    ByteView bytes() const noexcept { return bytes_; }
    std::size_t size() const noexcept { return bytes_.size(); }
    bool operator==(const SymmetricKey& other) const noexcept {
        return constantTimeEqual(bytes_, other.bytes_);
    }

private:
    Bytes bytes_;
};

// ---- Hashing and message authentication ----

inline constexpr std::size_t sha256DigestBytes = 32;

Bytes sha256(ByteView data);

// SHA-256 over data that arrives in pieces (files, streams).
class Sha256Hasher {
public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(Sha256Hasher&&) noexcept;
    Sha256Hasher& operator=(Sha256Hasher&&) noexcept;
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;

    void update(ByteView data);
    // The digest of everything given so far; the hasher then starts over.
    Bytes finalize();

private:
    struct State;
    std::unique_ptr<State> state_;
};

Bytes hmacSha256(ByteView key, ByteView data);

// ---- HKDF with SHA-256 (RFC 5869) ----

// The 32-byte pseudo-random key: HMAC-SHA256 keyed with the salt over the input
// keying material. An empty salt stands for 32 zero bytes, as the RFC says.
Bytes hkdfSha256Extract(ByteView salt, ByteView inputKeyMaterial);
// Up to 255 * 32 bytes of output keying material.
Bytes hkdfSha256Expand(ByteView pseudoRandomKey, ByteView info, std::size_t outputByteCount);
Bytes hkdfSha256(ByteView inputKeyMaterial, ByteView salt, ByteView info, std::size_t outputByteCount);

// ---- AES-256-GCM ----

inline constexpr std::size_t aes256KeyBytes = 32;
inline constexpr std::size_t aesGcmNonceBytes = 12;
inline constexpr std::size_t aesGcmTagBytes = 16;

// One key, ready for many records: the key schedule is computed once. Not
// thread-safe; each user owns its own instance.
class Aes256Gcm {
public:
    explicit Aes256Gcm(const SymmetricKey& key);
    ~Aes256Gcm();
    Aes256Gcm(Aes256Gcm&&) noexcept;
    Aes256Gcm& operator=(Aes256Gcm&&) noexcept;
    Aes256Gcm(const Aes256Gcm&) = delete;
    Aes256Gcm& operator=(const Aes256Gcm&) = delete;

    // Encrypts `plaintext` into `ciphertext` (same size; may be the same memory)
    // and writes the 16-byte tag. The nonce is 12 bytes.
    void seal(ByteView nonce, ByteView aad, ByteView plaintext, std::span<std::uint8_t> ciphertext,
              std::span<std::uint8_t> tag);
    // Decrypts into `plaintext` (same size as the ciphertext). False when the tag does
    // not verify; `plaintext` is then wiped. Sizes and library failures throw.
    [[nodiscard]] bool open(ByteView nonce, ByteView aad, ByteView ciphertext, ByteView tag,
                            std::span<std::uint8_t> plaintext);

private:
    struct State;
    std::unique_ptr<State> state_;
};

struct AesGcmSealedBox {
    Bytes ciphertext;
    Bytes tag;
    bool operator==(const AesGcmSealedBox&) const = default;
};

AesGcmSealedBox aes256GcmSeal(const SymmetricKey& key, ByteView nonce, ByteView aad, ByteView plaintext);
// Throws CryptoError::authenticationFailure when the box does not verify.
Bytes aes256GcmOpen(const SymmetricKey& key, ByteView nonce, ByteView aad, ByteView ciphertext, ByteView tag);

} // namespace quandrel::platform
