#include "Platform/Crypto/P256.hpp"

#include "Platform/Crypto/OpenSslSupport.hpp"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>

#include <algorithm>

namespace quandrel::platform {

namespace detail {

struct P256KeyHandle {
    EvpPkeyPtr key;
    Bytes publicX963;
};

} // namespace detail

namespace {

using detail::P256KeyHandle;

constexpr char groupName[] = "prime256v1";

void require(int result, const char* operation) {
    if (result <= 0) {
        throw CryptoError::libraryFailure(operation);
    }
}

struct Curve {
    EC_GROUP* group = nullptr;
    BIGNUM* prime = nullptr;
};

// Fixed for the life of the process; never freed.
const Curve& curve() {
    static const Curve value = [] {
        Curve c;
        c.group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
        c.prime = BN_new();
        if (c.group == nullptr || c.prime == nullptr ||
            EC_GROUP_get_curve(c.group, c.prime, nullptr, nullptr, nullptr) <= 0) {
            throw CryptoError::libraryFailure("EC_GROUP_new_by_curve_name(P-256)");
        }
        return c;
    }();
    return value;
}

const BIGNUM* order() {
    return EC_GROUP_get0_order(curve().group);
}

BnCtxPtr newBnContext() {
    BnCtxPtr context(BN_CTX_new());
    if (!context) {
        throw CryptoError::libraryFailure("BN_CTX_new");
    }
    return context;
}

BignumPtr newBignum() {
    BignumPtr value(BN_new());
    if (!value) {
        throw CryptoError::libraryFailure("BN_new");
    }
    return value;
}

BignumPtr bignumOf(ByteView bytes) {
    BignumPtr value(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
    if (!value) {
        throw CryptoError::libraryFailure("BN_bin2bn");
    }
    return value;
}

Bytes x963Of(const EC_POINT* point, BN_CTX* context) {
    Bytes out(p256PublicKeyX963Bytes);
    const std::size_t written = EC_POINT_point2oct(curve().group, point, POINT_CONVERSION_UNCOMPRESSED,
                                                   out.data(), out.size(), context);
    if (written != p256PublicKeyX963Bytes) {
        throw CryptoError::libraryFailure("EC_POINT_point2oct");
    }
    return out;
}

// Y of an uncompressed encoding is not above p - Y.
bool hasCompactY(ByteView x963) {
    const auto y = bignumOf(x963.subspan(33, 32));
    auto negated = newBignum();
    require(BN_sub(negated.get(), curve().prime, y.get()), "BN_sub");
    return BN_cmp(y.get(), negated.get()) <= 0;
}

EvpPkeyPtr keyFromParams(OSSL_PARAM_BLD* builder, int selection) {
    OsslParamPtr params(OSSL_PARAM_BLD_to_param(builder));
    if (!params) {
        throw CryptoError::libraryFailure("OSSL_PARAM_BLD_to_param");
    }
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!context) {
        throw CryptoError::libraryFailure("EVP_PKEY_CTX_new_from_name(EC)");
    }
    require(EVP_PKEY_fromdata_init(context.get()), "EVP_PKEY_fromdata_init");
    EVP_PKEY* raw = nullptr;
    require(EVP_PKEY_fromdata(context.get(), &raw, selection, params.get()), "EVP_PKEY_fromdata");
    return EvpPkeyPtr(raw);
}

OsslParamBldPtr newParamBuilder() {
    OsslParamBldPtr builder(OSSL_PARAM_BLD_new());
    if (!builder) {
        throw CryptoError::libraryFailure("OSSL_PARAM_BLD_new");
    }
    require(OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, groupName, 0),
            "OSSL_PARAM_BLD_push_utf8_string(group)");
    return builder;
}

// Builds a key pair from a scalar already known to lie in [1, n - 1].
std::shared_ptr<const P256KeyHandle> keyPairFromScalar(const BIGNUM* scalar) {
    const auto context = newBnContext();
    EcPointPtr point(EC_POINT_new(curve().group));
    if (!point) {
        throw CryptoError::libraryFailure("EC_POINT_new");
    }
    require(EC_POINT_mul(curve().group, point.get(), scalar, nullptr, nullptr, context.get()),
            "EC_POINT_mul");
    auto handle = std::make_shared<P256KeyHandle>();
    handle->publicX963 = x963Of(point.get(), context.get());

    auto builder = newParamBuilder();
    require(OSSL_PARAM_BLD_push_BN_pad(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar, p256ScalarBytes),
            "OSSL_PARAM_BLD_push_BN_pad(private key)");
    require(OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY,
                                             handle->publicX963.data(), handle->publicX963.size()),
            "OSSL_PARAM_BLD_push_octet_string(public key)");
    handle->key = keyFromParams(builder.get(), EVP_PKEY_KEYPAIR);
    return handle;
}

// A uniformly drawn scalar in [1, n - 1].
BignumPtr drawScalar(RandomSource& source) {
    Bytes bytes(p256ScalarBytes);
    for (;;) {
        source.fill(bytes);
        auto scalar = bignumOf(bytes);
        secureZero(bytes);
        if (!BN_is_zero(scalar.get()) && BN_cmp(scalar.get(), order()) < 0) {
            return scalar;
        }
    }
}

} // namespace

// ---- Public keys ----

std::optional<P256PublicKey> P256PublicKey::parseX963(ByteView bytes) {
    if (bytes.size() != p256PublicKeyX963Bytes || bytes[0] != 0x04) {
        return std::nullopt;
    }
    const auto context = newBnContext();
    EcPointPtr point(EC_POINT_new(curve().group));
    if (!point) {
        throw CryptoError::libraryFailure("EC_POINT_new");
    }
    // Decoding refuses coordinates at or above p and points off the curve.
    if (EC_POINT_oct2point(curve().group, point.get(), bytes.data(), bytes.size(), context.get()) <= 0 ||
        EC_POINT_is_at_infinity(curve().group, point.get()) == 1 ||
        EC_POINT_is_on_curve(curve().group, point.get(), context.get()) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    auto handle = std::make_shared<P256KeyHandle>();
    handle->publicX963.assign(bytes.begin(), bytes.end());
    auto builder = newParamBuilder();
    require(OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY,
                                             handle->publicX963.data(), handle->publicX963.size()),
            "OSSL_PARAM_BLD_push_octet_string(public key)");
    handle->key = keyFromParams(builder.get(), EVP_PKEY_PUBLIC_KEY);
    return P256PublicKey(std::move(handle));
}

P256PublicKey P256PublicKey::fromX963(ByteView bytes) {
    auto key = parseX963(bytes);
    if (!key) {
        throw CryptoError::invalidKey("P-256 public key");
    }
    return std::move(*key);
}

Bytes P256PublicKey::x963Representation() const {
    return handle_->publicX963;
}

bool P256PublicKey::isCompactRepresentable() const {
    return hasCompactY(handle_->publicX963);
}

bool P256PublicKey::operator==(const P256PublicKey& other) const {
    return handle_->publicX963 == other.handle_->publicX963;
}

bool P256PublicKey::isValidSignature(ByteView rawSignature, ByteView message) const {
    try {
        if (rawSignature.size() != p256RawSignatureBytes) {
            return false;
        }
        const Bytes der = ecdsaSignatureDerFromRaw(rawSignature);
        EvpMdCtxPtr context(EVP_MD_CTX_new());
        if (!context) {
            return false;
        }
        static const unsigned char empty = 0;
        const bool valid = EVP_DigestVerifyInit_ex(context.get(), nullptr, "SHA256", nullptr, nullptr,
                                                   handle_->key.get(), nullptr) == 1 &&
                           EVP_DigestVerify(context.get(), der.data(), der.size(),
                                            message.empty() ? &empty : message.data(), message.size()) == 1;
        ERR_clear_error();
        return valid;
    } catch (const std::exception&) {
        ERR_clear_error();
        return false;
    }
}

// ---- Private keys ----

P256PrivateKey P256PrivateKey::generate(RandomSource& source) {
    const auto scalar = drawScalar(source);
    return P256PrivateKey(keyPairFromScalar(scalar.get()));
}

P256PrivateKey P256PrivateKey::generateCompactRepresentable(RandomSource& source) {
    auto scalar = drawScalar(source);
    auto handle = keyPairFromScalar(scalar.get());
    if (hasCompactY(handle->publicX963)) {
        return P256PrivateKey(std::move(handle));
    }
    // n - d has the public point (X, p - Y).
    auto negated = newBignum();
    require(BN_sub(negated.get(), order(), scalar.get()), "BN_sub");
    return P256PrivateKey(keyPairFromScalar(negated.get()));
}

P256PrivateKey P256PrivateKey::fromRawScalar(ByteView scalar) {
    if (scalar.size() != p256ScalarBytes) {
        throw CryptoError::invalidKey("P-256 private key");
    }
    const auto value = bignumOf(scalar);
    if (BN_is_zero(value.get()) || BN_cmp(value.get(), order()) >= 0) {
        throw CryptoError::invalidKey("P-256 private key");
    }
    return P256PrivateKey(keyPairFromScalar(value.get()));
}

Bytes P256PrivateKey::rawScalar() const {
    BIGNUM* raw = nullptr;
    require(EVP_PKEY_get_bn_param(handle_->key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw),
            "EVP_PKEY_get_bn_param(private key)");
    const BignumPtr value(raw);
    Bytes out(p256ScalarBytes);
    require(BN_bn2binpad(value.get(), out.data(), static_cast<int>(out.size())), "BN_bn2binpad");
    return out;
}

P256PublicKey P256PrivateKey::publicKey() const {
    return P256PublicKey::fromX963(handle_->publicX963);
}

Bytes P256PrivateKey::signature(ByteView message) const {
    EvpMdCtxPtr context(EVP_MD_CTX_new());
    if (!context) {
        throw CryptoError::libraryFailure("EVP_MD_CTX_new");
    }
    require(EVP_DigestSignInit_ex(context.get(), nullptr, "SHA256", nullptr, nullptr, handle_->key.get(),
                                  nullptr),
            "EVP_DigestSignInit_ex");
    static const unsigned char empty = 0;
    const unsigned char* data = message.empty() ? &empty : message.data();
    std::size_t length = 0;
    require(EVP_DigestSign(context.get(), nullptr, &length, data, message.size()), "EVP_DigestSign");
    Bytes der(length);
    require(EVP_DigestSign(context.get(), der.data(), &length, data, message.size()), "EVP_DigestSign");
    der.resize(length);
    return ecdsaSignatureRawFromDer(der);
}

Bytes P256PrivateKey::sharedSecret(const P256PublicKey& peer) const {
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, handle_->key.get(), nullptr));
    if (!context) {
        throw CryptoError::libraryFailure("EVP_PKEY_CTX_new_from_pkey");
    }
    require(EVP_PKEY_derive_init(context.get()), "EVP_PKEY_derive_init");
    require(EVP_PKEY_derive_set_peer(context.get(), peer.handle_->key.get()), "EVP_PKEY_derive_set_peer");
    std::size_t length = 0;
    require(EVP_PKEY_derive(context.get(), nullptr, &length), "EVP_PKEY_derive");
    Bytes secret(length);
    require(EVP_PKEY_derive(context.get(), secret.data(), &length), "EVP_PKEY_derive");
    if (length != p256SharedSecretBytes) {
        secureZero(secret);
        throw CryptoError::libraryFailure("EVP_PKEY_derive");
    }
    return secret;
}

// ---- Signature forms ----

Bytes ecdsaSignatureDerFromRaw(ByteView raw) {
    if (raw.size() != p256RawSignatureBytes) {
        throw CryptoError::incorrectParameterSize("ECDSA signature");
    }
    std::unique_ptr<ECDSA_SIG, OpenSslDeleter<ECDSA_SIG_free>> signature(ECDSA_SIG_new());
    auto r = bignumOf(raw.subspan(0, 32));
    auto s = bignumOf(raw.subspan(32, 32));
    if (!signature || ECDSA_SIG_set0(signature.get(), r.get(), s.get()) != 1) {
        throw CryptoError::libraryFailure("ECDSA_SIG_set0");
    }
    r.release(); // now owned by the signature
    s.release();
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(signature.get(), &der);
    if (length <= 0 || der == nullptr) {
        throw CryptoError::libraryFailure("i2d_ECDSA_SIG");
    }
    Bytes out(der, der + length);
    OPENSSL_free(der);
    return out;
}

Bytes ecdsaSignatureRawFromDer(ByteView der) {
    if (der.empty() || der.size() > 80) {
        throw CryptoError::incorrectParameterSize("ECDSA signature");
    }
    const unsigned char* cursor = der.data();
    std::unique_ptr<ECDSA_SIG, OpenSslDeleter<ECDSA_SIG_free>> signature(
        d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())));
    if (!signature || cursor != der.data() + der.size()) {
        ERR_clear_error();
        throw CryptoError::invalidParameter("ECDSA signature");
    }
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(signature.get(), &r, &s);
    if (BN_is_negative(r) || BN_is_negative(s) || BN_num_bytes(r) > 32 || BN_num_bytes(s) > 32) {
        throw CryptoError::invalidParameter("ECDSA signature");
    }
    Bytes out(p256RawSignatureBytes);
    require(BN_bn2binpad(r, out.data(), 32), "BN_bn2binpad");
    require(BN_bn2binpad(s, out.data() + 32, 32), "BN_bn2binpad");
    return out;
}

} // namespace quandrel::platform
