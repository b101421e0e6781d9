#include "Platform/Crypto/Crypto.hpp"

#include "Platform/Crypto/OpenSslSupport.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

namespace quandrel::platform {

// ---- Errors ----

CryptoError::CryptoError(Case kind, std::string operation, std::string description)
    : Error(std::move(description)), kind(kind), operation(std::move(operation)) {}

CryptoError CryptoError::incorrectKeySize(std::string what) {
    auto description = "The " + what + " has the wrong size.";
    return {Case::incorrectKeySize, std::move(what), std::move(description)};
}

CryptoError CryptoError::incorrectParameterSize(std::string what) {
    auto description = "The " + what + " has the wrong size.";
    return {Case::incorrectParameterSize, std::move(what), std::move(description)};
}

CryptoError CryptoError::invalidKey(std::string what) {
    auto description = "The " + what + " is not a valid key.";
    return {Case::invalidKey, std::move(what), std::move(description)};
}

CryptoError CryptoError::invalidParameter(std::string what) {
    auto description = "The " + what + " is not valid.";
    return {Case::invalidParameter, std::move(what), std::move(description)};
}

CryptoError CryptoError::authenticationFailure() {
    return {Case::authenticationFailure, {}, "The data failed authentication."};
}

CryptoError CryptoError::libraryFailure(std::string operation) {
    std::string detail;
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        if (!detail.empty()) {
            detail += "; ";
        }
        detail += text;
    }
    auto description = operation + " failed" + (detail.empty() ? std::string(".") : ": " + detail);
    return {Case::libraryFailure, std::move(operation), std::move(description)};
}

namespace detail {

void discardLibraryErrors() noexcept {
    ERR_clear_error();
}

const EVP_MD* sha256Digest() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (md == nullptr) {
        throw CryptoError::libraryFailure("EVP_MD_fetch(SHA256)");
    }
    return md;
}

} // namespace detail

namespace {

const EVP_CIPHER* aes256GcmCipher() {
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    if (cipher == nullptr) {
        throw CryptoError::libraryFailure("EVP_CIPHER_fetch(AES-256-GCM)");
    }
    return cipher;
}

EVP_MAC* hmacAlgorithm() {
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (mac == nullptr) {
        throw CryptoError::libraryFailure("EVP_MAC_fetch(HMAC)");
    }
    return mac;
}

void require(int result, const char* operation) {
    if (result <= 0) {
        throw CryptoError::libraryFailure(operation);
    }
}

// The library takes int lengths; larger inputs go in slices.
constexpr std::size_t maxSlice = std::size_t{1} << 30;

// Never hand the library a null pointer for an empty buffer.
const unsigned char* pointerOf(ByteView bytes) {
    static const unsigned char empty = 0;
    return bytes.empty() ? &empty : bytes.data();
}

class SystemRandomSource final : public RandomSource {
public:
    void fill(std::span<std::uint8_t> out) override {
        std::size_t offset = 0;
        while (offset < out.size()) {
            const std::size_t slice = std::min(out.size() - offset, maxSlice);
            require(RAND_bytes(out.data() + offset, static_cast<int>(slice)), "RAND_bytes");
            offset += slice;
        }
    }
};

} // namespace

// ---- Random bytes ----

RandomSource& systemRandom() {
    static SystemRandomSource source;
    return source;
}

Bytes randomBytes(std::size_t count, RandomSource& source) {
    Bytes out(count);
    source.fill(out);
    return out;
}

// ---- Small helpers ----

bool constantTimeEqual(ByteView a, ByteView b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void secureZero(std::span<std::uint8_t> bytes) noexcept {
    if (!bytes.empty()) {
        OPENSSL_cleanse(bytes.data(), bytes.size());
    }
}

SymmetricKey& SymmetricKey::operator=(const SymmetricKey& other) {
    if (this != &other) {
        secureZero(bytes_);
        bytes_ = other.bytes_;
    }
    return *this;
}

SymmetricKey& SymmetricKey::operator=(SymmetricKey&& other) noexcept {
    if (this != &other) {
        secureZero(bytes_);
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

SymmetricKey::~SymmetricKey() {
    secureZero(bytes_);
}

SymmetricKey SymmetricKey::random(std::size_t byteCount, RandomSource& source) {
    return SymmetricKey(randomBytes(byteCount, source));
}

// ---- Hashing ----

struct Sha256Hasher::State {
    EvpMdCtxPtr context{EVP_MD_CTX_new()};
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
    if (!state_->context) {
        throw CryptoError::libraryFailure("EVP_MD_CTX_new");
    }
    require(EVP_DigestInit_ex2(state_->context.get(), detail::sha256Digest(), nullptr), "EVP_DigestInit_ex2");
}

Sha256Hasher::~Sha256Hasher() = default;
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;

void Sha256Hasher::update(ByteView data) {
    if (!data.empty()) {
        require(EVP_DigestUpdate(state_->context.get(), data.data(), data.size()), "EVP_DigestUpdate");
    }
}

Bytes Sha256Hasher::finalize() {
    Bytes digest(sha256DigestBytes);
    unsigned int length = 0;
    require(EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length), "EVP_DigestFinal_ex");
    require(EVP_DigestInit_ex2(state_->context.get(), detail::sha256Digest(), nullptr), "EVP_DigestInit_ex2");
    return digest;
}

Bytes sha256(ByteView data) {
    Bytes digest(sha256DigestBytes);
    unsigned int length = 0;
    require(EVP_Digest(pointerOf(data), data.size(), digest.data(), &length, detail::sha256Digest(), nullptr),
            "EVP_Digest");
    return digest;
}

Bytes hmacSha256(ByteView key, ByteView data) {
    EvpMacCtxPtr context(EVP_MAC_CTX_new(hmacAlgorithm()));
    if (!context) {
        throw CryptoError::libraryFailure("EVP_MAC_CTX_new");
    }
    char digestName[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_end(),
    };
    require(EVP_MAC_init(context.get(), pointerOf(key), key.size(), params), "EVP_MAC_init");
    std::size_t offset = 0;
    while (offset < data.size()) {
        const std::size_t slice = std::min(data.size() - offset, maxSlice);
        require(EVP_MAC_update(context.get(), data.data() + offset, slice), "EVP_MAC_update");
        offset += slice;
    }
    Bytes out(sha256DigestBytes);
    std::size_t length = 0;
    require(EVP_MAC_final(context.get(), out.data(), &length, out.size()), "EVP_MAC_final");
    out.resize(length);
    return out;
}

// ---- HKDF ----

Bytes hkdfSha256Extract(ByteView salt, ByteView inputKeyMaterial) {
    static const Bytes zeroSalt(sha256DigestBytes, 0);
    return hmacSha256(salt.empty() ? ByteView(zeroSalt) : salt, inputKeyMaterial);
}

Bytes hkdfSha256Expand(ByteView pseudoRandomKey, ByteView info, std::size_t outputByteCount) {
    if (outputByteCount > 255 * sha256DigestBytes) {
        throw CryptoError::incorrectParameterSize("HKDF output length");
    }
    Bytes out;
    out.reserve(outputByteCount);
    Bytes block;
    Bytes input;
    for (std::uint8_t counter = 1; out.size() < outputByteCount; ++counter) {
        input.assign(block.begin(), block.end());
        input.insert(input.end(), info.begin(), info.end());
        input.push_back(counter);
        secureZero(block);
        block = hmacSha256(pseudoRandomKey, input);
        const std::size_t take = std::min(block.size(), outputByteCount - out.size());
        out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take));
    }
    secureZero(block);
    secureZero(input);
    return out;
}

Bytes hkdfSha256(ByteView inputKeyMaterial, ByteView salt, ByteView info, std::size_t outputByteCount) {
    Bytes prk = hkdfSha256Extract(salt, inputKeyMaterial);
    Bytes out = hkdfSha256Expand(prk, info, outputByteCount);
    secureZero(prk);
    return out;
}

// ---- AES-256-GCM ----

struct Aes256Gcm::State {
    SymmetricKey key;
    EvpCipherCtxPtr encryptor;
    EvpCipherCtxPtr decryptor;
};

Aes256Gcm::Aes256Gcm(const SymmetricKey& key) : state_(std::make_unique<State>()) {
    if (key.size() != aes256KeyBytes) {
        throw CryptoError::incorrectKeySize("AES-256 key");
    }
    state_->key = key;
}

Aes256Gcm::~Aes256Gcm() = default;
Aes256Gcm::Aes256Gcm(Aes256Gcm&&) noexcept = default;
Aes256Gcm& Aes256Gcm::operator=(Aes256Gcm&&) noexcept = default;

namespace {

void checkNonceAndTag(ByteView nonce, std::size_t tagSize) {
    if (nonce.size() != aesGcmNonceBytes) {
        throw CryptoError::incorrectParameterSize("AES-GCM nonce");
    }
    if (tagSize != aesGcmTagBytes) {
        throw CryptoError::incorrectParameterSize("AES-GCM tag");
    }
}

// Feeds the additional data, then the text, in slices the library accepts.
template <class Update>
void runCipher(EVP_CIPHER_CTX* context, Update update, const char* operation, ByteView aad, ByteView input,
               std::uint8_t* output) {
    int written = 0;
    for (std::size_t offset = 0; offset < aad.size();) {
        const std::size_t slice = std::min(aad.size() - offset, maxSlice);
        require(update(context, nullptr, &written, aad.data() + offset, static_cast<int>(slice)), operation);
        offset += slice;
    }
    for (std::size_t offset = 0; offset < input.size();) {
        const std::size_t slice = std::min(input.size() - offset, maxSlice);
        require(update(context, output + offset, &written, input.data() + offset, static_cast<int>(slice)),
                operation);
        offset += slice;
    }
}

} // namespace

void Aes256Gcm::seal(ByteView nonce, ByteView aad, ByteView plaintext, std::span<std::uint8_t> ciphertext,
                     std::span<std::uint8_t> tag) {
    checkNonceAndTag(nonce, tag.size());
    if (ciphertext.size() != plaintext.size()) {
        throw CryptoError::incorrectParameterSize("ciphertext buffer");
    }
    if (!state_->encryptor) {
        EvpCipherCtxPtr context(EVP_CIPHER_CTX_new());
        if (!context) {
            throw CryptoError::libraryFailure("EVP_CIPHER_CTX_new");
        }
        require(EVP_EncryptInit_ex2(context.get(), aes256GcmCipher(), state_->key.bytes().data(), nullptr,
                                    nullptr),
                "EVP_EncryptInit_ex2");
        state_->encryptor = std::move(context);
    }
    EVP_CIPHER_CTX* context = state_->encryptor.get();
    require(EVP_EncryptInit_ex2(context, nullptr, nullptr, nonce.data(), nullptr), "EVP_EncryptInit_ex2");
    runCipher(context, EVP_EncryptUpdate, "EVP_EncryptUpdate", aad, plaintext, ciphertext.data());
    unsigned char finalBlock[16];
    int written = 0;
    require(EVP_EncryptFinal_ex(context, finalBlock, &written), "EVP_EncryptFinal_ex");
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, tag.data(), tag.size()),
        OSSL_PARAM_construct_end(),
    };
    require(EVP_CIPHER_CTX_get_params(context, params), "EVP_CIPHER_CTX_get_params(tag)");
}

bool Aes256Gcm::open(ByteView nonce, ByteView aad, ByteView ciphertext, ByteView tag,
                     std::span<std::uint8_t> plaintext) {
    checkNonceAndTag(nonce, tag.size());
    if (plaintext.size() != ciphertext.size()) {
        throw CryptoError::incorrectParameterSize("plaintext buffer");
    }
    if (!state_->decryptor) {
        EvpCipherCtxPtr context(EVP_CIPHER_CTX_new());
        if (!context) {
            throw CryptoError::libraryFailure("EVP_CIPHER_CTX_new");
        }
        require(EVP_DecryptInit_ex2(context.get(), aes256GcmCipher(), state_->key.bytes().data(), nullptr,
                                    nullptr),
                "EVP_DecryptInit_ex2");
        state_->decryptor = std::move(context);
    }
    EVP_CIPHER_CTX* context = state_->decryptor.get();
    require(EVP_DecryptInit_ex2(context, nullptr, nullptr, nonce.data(), nullptr), "EVP_DecryptInit_ex2");
    runCipher(context, EVP_DecryptUpdate, "EVP_DecryptUpdate", aad, ciphertext, plaintext.data());
    unsigned char expectedTag[aesGcmTagBytes];
    std::copy(tag.begin(), tag.end(), expectedTag);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, expectedTag, sizeof expectedTag),
        OSSL_PARAM_construct_end(),
    };
    require(EVP_CIPHER_CTX_set_params(context, params), "EVP_CIPHER_CTX_set_params(tag)");
    unsigned char finalBlock[16];
    int written = 0;
    if (EVP_DecryptFinal_ex(context, finalBlock, &written) <= 0) {
        ERR_clear_error();
        secureZero(plaintext);
        return false;
    }
    return true;
}

AesGcmSealedBox aes256GcmSeal(const SymmetricKey& key, ByteView nonce, ByteView aad, ByteView plaintext) {
    AesGcmSealedBox box{Bytes(plaintext.size()), Bytes(aesGcmTagBytes)};
    Aes256Gcm(key).seal(nonce, aad, plaintext, box.ciphertext, box.tag);
    return box;
}

Bytes aes256GcmOpen(const SymmetricKey& key, ByteView nonce, ByteView aad, ByteView ciphertext,
                    ByteView tag) {
    Bytes plaintext(ciphertext.size());
    if (!Aes256Gcm(key).open(nonce, aad, ciphertext, tag, plaintext)) {
        throw CryptoError::authenticationFailure();
    }
    return plaintext;
}

} // namespace quandrel::platform
