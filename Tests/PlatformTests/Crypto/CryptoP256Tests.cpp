#include "Platform/Crypto/P256.hpp"

#include <gtest/gtest.h>

namespace crypto_p256_tests {
namespace {

using namespace quandrel;
using namespace quandrel::platform;

namespace {

Bytes hex(std::string_view text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// RFC 6979, appendix A.2.5 (P-256, SHA-256, message "sample").
const Bytes rfcScalar = hex("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721");
const Bytes rfcPublic = hex("0460fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
                            "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299");
const Bytes rfcSignature = hex("efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
                               "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8");
// The same signature with s replaced by n - s.
const Bytes rfcHighS = hex("efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
                           "0834e36ad29a83bf2bc9385e491d6099c8fdf9d1ed67aa7ea5f51f93782857a9");

// Scalar 0x0102...20 and its public key (computed independently).
const Bytes secondScalar = hex("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20");
const Bytes secondPublic = hex("04515c3d6eb9e396b904d3feca7f54fdcd0cc1e997bf375dca515ad0a6c3b4035f"
                               "4536be3a50f318fbf9a5475902a221502bef0d57e08c53b2cc0a56f17d9f9354");
// n - secondScalar: the same X with p - Y, which is not compact.
const Bytes negatedSecondScalar = hex("fefdfcfafaf9f8f8f6f5f4f3f2f1f0efabd4e7999201876cda9fafa6df450631");

struct FixedSource final : RandomSource {
    std::vector<Bytes> draws;
    std::size_t next = 0;
    void fill(std::span<std::uint8_t> out) override {
        const auto& draw = draws.at(next++);
        std::copy(draw.begin(), draw.end(), out.begin());
    }
};

} // namespace

TEST(P256Keys, ImportsAScalarWithItsPublicKeyAndExportsItAgain) {
    const auto key = P256PrivateKey::fromRawScalar(rfcScalar);
    EXPECT_EQ(key.publicKey().x963Representation(), rfcPublic);
    EXPECT_EQ(key.rawScalar(), rfcScalar);
}

TEST(P256Keys, RefusesScalarsOutsideTheGroup) {
    const Bytes order = hex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
    Bytes belowOrder = order;
    belowOrder.back() -= 1;
    EXPECT_NO_THROW(P256PrivateKey::fromRawScalar(belowOrder));
    for (const auto& bad : {Bytes(32, 0), order, Bytes(32, 0xFF), Bytes(31, 1), Bytes(33, 1), Bytes{}}) {
        EXPECT_THROW(P256PrivateKey::fromRawScalar(bad), CryptoError) << hexEncodeLower(bad);
    }
}

TEST(P256Keys, PublicKeyImportRefusesEverythingButAPointOnTheCurve) {
    EXPECT_TRUE(P256PublicKey::parseX963(rfcPublic).has_value());
    Bytes offCurve = rfcPublic;
    offCurve.back() ^= 0x01;
    Bytes compressed(rfcPublic.begin(), rfcPublic.begin() + 33);
    compressed[0] = 0x02;
    Bytes wrongPrefix = rfcPublic;
    wrongPrefix[0] = 0x02;
    Bytes hybrid = rfcPublic;
    hybrid[0] = 0x06;
    Bytes infinity(65, 0);
    Bytes zeroPoint(65, 0);
    zeroPoint[0] = 0x04;
    // X = p is outside the field even though it reduces to a valid coordinate.
    Bytes xAtPrime = hex("04ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
    xAtPrime.resize(65, 0);
    const std::pair<const char*, Bytes> cases[] = {
        {"off curve", offCurve},
        {"compressed", compressed},
        {"prefix 02", wrongPrefix},
        {"hybrid prefix", hybrid},
        {"65 zero bytes", infinity},
        {"04 and zeros", zeroPoint},
        {"x = p", xAtPrime},
        {"64 bytes", Bytes(rfcPublic.begin() + 1, rfcPublic.end())},
        {"66 bytes",
         [] {
             Bytes b = rfcPublic;
             b.push_back(0);
             return b;
         }()},
        {"empty", Bytes{}},
        {"single zero", Bytes{0}},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_FALSE(P256PublicKey::parseX963(bytes).has_value()) << name;
        EXPECT_THROW(P256PublicKey::fromX963(bytes), CryptoError) << name;
    }
}

TEST(P256Signatures, VerifiesTheRfc6979VectorAndItsHighSTwin) {
    const auto publicKey = P256PublicKey::fromX963(rfcPublic);
    EXPECT_TRUE(publicKey.isValidSignature(rfcSignature, bytesOf("sample")));
    EXPECT_TRUE(publicKey.isValidSignature(rfcHighS, bytesOf("sample")));
    EXPECT_FALSE(publicKey.isValidSignature(rfcSignature, bytesOf("samplf")));
    EXPECT_FALSE(
        publicKey.isValidSignature(Bytes(rfcSignature.begin(), rfcSignature.end() - 1), bytesOf("sample")));
    Bytes longer = rfcSignature;
    longer.push_back(0);
    EXPECT_FALSE(publicKey.isValidSignature(longer, bytesOf("sample")));
    EXPECT_FALSE(publicKey.isValidSignature(Bytes(64, 0), bytesOf("sample")));
    EXPECT_FALSE(publicKey.isValidSignature(Bytes(64, 0xFF), bytesOf("sample")));
    EXPECT_FALSE(P256PublicKey::fromX963(secondPublic).isValidSignature(rfcSignature, bytesOf("sample")));
}

TEST(P256Signatures, SignsWhatVerifiesIncludingEmptyMessages) {
    const auto key = P256PrivateKey::generate();
    const auto publicKey = key.publicKey();
    for (const auto& message : {Bytes{}, bytesOf("message"), Bytes(100'000, 0x42)}) {
        const auto signature = key.signature(message);
        ASSERT_EQ(signature.size(), 64u);
        EXPECT_TRUE(publicKey.isValidSignature(signature, message));
    }
}

TEST(P256Signatures, ConvertsBetweenRawAndDer) {
    const Bytes der = hex("3046022100efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
                          "022100f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8");
    EXPECT_EQ(ecdsaSignatureDerFromRaw(rfcSignature), der);
    EXPECT_EQ(ecdsaSignatureRawFromDer(der), rfcSignature);
    // Small values keep their fixed 32-byte halves.
    Bytes small(64, 0);
    small[31] = 1;
    small[63] = 2;
    EXPECT_EQ(ecdsaSignatureDerFromRaw(small), hex("3006020101020102"));
    EXPECT_EQ(ecdsaSignatureRawFromDer(hex("3006020101020102")), small);

    Bytes trailing = der;
    trailing.push_back(0);
    const Bytes tooWide = hex("3026022101" + std::string(64, '0') + "020101"); // r of 33 bytes
    const Bytes negative = hex("3006020181020101");
    for (const auto& bad : {trailing, tooWide, negative, hex("3000"), Bytes{}, hex("3006020101020202")}) {
        EXPECT_THROW(ecdsaSignatureRawFromDer(bad), CryptoError) << hexEncodeLower(bad);
    }
    EXPECT_THROW(ecdsaSignatureDerFromRaw(Bytes(63)), CryptoError);
}

TEST(P256Agreement, BothEndsDeriveTheKnownSecret) {
    const auto a = P256PrivateKey::fromRawScalar(rfcScalar);
    const auto b = P256PrivateKey::fromRawScalar(secondScalar);
    EXPECT_EQ(b.publicKey().x963Representation(), secondPublic);
    const auto expected = hex("cf551a5f5d50b264e06ee9c4f7f541aa0318be11d12577b3857c8b5c625f935a");
    EXPECT_EQ(a.sharedSecret(b.publicKey()), expected);
    EXPECT_EQ(b.sharedSecret(a.publicKey()), expected);
}

TEST(P256Generation, CompactKeysTakeTheSmallerY) {
    // A draw whose public Y is the larger one becomes its negation.
    FixedSource source;
    source.draws = {negatedSecondScalar};
    EXPECT_FALSE(P256PrivateKey::generate(source).publicKey().isCompactRepresentable());
    source.next = 0;
    const auto compact = P256PrivateKey::generateCompactRepresentable(source);
    EXPECT_EQ(compact.rawScalar(), secondScalar);
    EXPECT_EQ(compact.publicKey().x963Representation(), secondPublic);

    // Zero and the order itself are drawn again.
    source.draws = {Bytes(32, 0), hex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551"),
                    rfcScalar};
    source.next = 0;
    EXPECT_EQ(P256PrivateKey::generate(source).rawScalar(), rfcScalar);

    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(P256PrivateKey::generateCompactRepresentable().publicKey().isCompactRepresentable());
    }
}

} // namespace
} // namespace crypto_p256_tests
