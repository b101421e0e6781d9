#include "Core/SecureChannelV1/SecureChannelV1Crypto.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Wire.hpp"
#include "SecureChannelTestSupport.hpp"

#include <gtest/gtest.h>

namespace secure_channel_crypto_tests {
namespace {

using namespace quandrel;
using quandrel::testing::failureOf;
using quandrel::testing::hex;

namespace {

// RFC 6979 A.2.5: P-256 key and its SHA-256 signature of "sample", and the same
// signature with s replaced by n - s.
const Bytes rfcPublic = hex("0460fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
                            "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299");
const Bytes rfcSignature = hex("efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
                               "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8");
const Bytes rfcHighS = hex("efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
                           "0834e36ad29a83bf2bc9385e491d6099c8fdf9d1ed67aa7ea5f51f93782857a9");

} // namespace

TEST(SecureChannelIdentity, FingerprintIsUnpaddedBase64UrlOfSha256) {
    EXPECT_EQ(SecureChannelV1Identity::fingerprint({}), "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU");
    for (int i = 0; i < 64; ++i) {
        const auto fingerprint =
            SecureChannelV1Identity::fingerprint(Bytes(static_cast<std::size_t>(i), 0xFB));
        EXPECT_EQ(fingerprint.size(), 43u);
        EXPECT_EQ(fingerprint.find_first_of("+/="), std::string::npos) << fingerprint;
    }
}

TEST(SecureChannelIdentity, VerifyAcceptsValidSignaturesIncludingHighS) {
    const auto message = bytesOf("sample");
    EXPECT_TRUE(SecureChannelV1Identity::verify(rfcSignature, message, rfcPublic));
    EXPECT_TRUE(SecureChannelV1Identity::verify(rfcHighS, message, rfcPublic));

    const SecureChannelV1SoftwareSigner signer(platform::P256PrivateKey::generate());
    const auto own = signer.sign(bytesOf("transcript"));
    EXPECT_TRUE(SecureChannelV1Identity::verify(own, bytesOf("transcript"), signer.publicKey()));
    EXPECT_FALSE(SecureChannelV1Identity::verify(own, bytesOf("transcripT"), signer.publicKey()));
}

TEST(SecureChannelIdentity, VerifyIsFalseForEveryMalformedInput) {
    const auto message = bytesOf("sample");
    Bytes prefix02 = rfcPublic;
    prefix02[0] = 0x02;
    Bytes longSignature = rfcSignature;
    longSignature.push_back(0);
    const std::tuple<const char*, Bytes, Bytes> cases[] = {
        {"64-byte key", rfcSignature, Bytes(rfcPublic.begin() + 1, rfcPublic.end())},
        {"0x02 prefix", rfcSignature, prefix02},
        {"65 zero bytes", rfcSignature, Bytes(65, 0)},
        {"63-byte signature", Bytes(rfcSignature.begin(), rfcSignature.end() - 1), rfcPublic},
        {"65-byte signature", longSignature, rfcPublic},
        {"zero signature", Bytes(64, 0), rfcPublic},
        {"another key", rfcSignature,
         SecureChannelV1SoftwareSigner(platform::P256PrivateKey::generate()).publicKey()},
    };
    for (const auto& [name, signature, key] : cases) {
        EXPECT_FALSE(SecureChannelV1Identity::verify(signature, message, key)) << name;
    }
}

TEST(SecureChannelEntropy, SessionIdsAreFreshLowerCaseHexAndNoncesSixteenBytes) {
    SecureChannelV1SystemEntropy entropy;
    const auto a = entropy.newSessionId();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    EXPECT_NE(a, entropy.newSessionId());
    EXPECT_EQ(entropy.newNonce().size(), 16u);

    struct Fixed final : platform::RandomSource {
        void fill(std::span<std::uint8_t> out) override { std::fill(out.begin(), out.end(), 0xAB); }
    } fixed;
    SecureChannelV1SystemEntropy seeded(fixed);
    EXPECT_EQ(seeded.newSessionId(), "abababababababababababababababab");
    EXPECT_EQ(seeded.newNonce(), Bytes(16, 0xAB));
}

TEST(SecureChannelCrypto, DigestOfPartsIsTheDigestOfTheirConcatenation) {
    const auto a = bytesOf("ab");
    const auto b = bytesOf("c");
    EXPECT_EQ(SecureChannelV1Crypto::sha256({a, b}), SecureChannelV1Crypto::sha256({bytesOf("abc")}));
    EXPECT_EQ(hexEncodeLower(SecureChannelV1Crypto::sha256({a, b})),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(SecureChannelCrypto, RequireValidPointNamesTheKey) {
    EXPECT_EQ(failureOf([] { SecureChannelV1Crypto::requireValidPoint(Bytes(65, 0), "host ephemeral key"); }),
              SecureChannelV1Failure(SecureChannelV1ErrorKind::keyInvalid,
                                     "The host ephemeral key is not a valid P-256 point."));
    Bytes offCurve = rfcPublic;
    offCurve[64] ^= 1;
    EXPECT_EQ(
        failureOf([&] { SecureChannelV1Crypto::requireValidPoint(offCurve, "client identity key"); }).message,
        "The client identity key is not a valid P-256 point.");
    EXPECT_NO_THROW(SecureChannelV1Crypto::requireValidPoint(rfcPublic, "host identity key"));
}

TEST(SecureChannelCrypto, PrkAndSignedMessagesFollowTheLayout) {
    // HMAC-SHA256 keyed with the transcript over the shared secret (computed independently).
    EXPECT_EQ(hexEncodeLower(SecureChannelV1Crypto::prk(Bytes(32, 7), Bytes(32, 9)).bytes()),
              "650c9bcf997fbfe17284d4977c89545d13be53ef46f67b7385061cbe993cbe84");

    const Bytes transcript(32, 0x11);
    const Bytes hostSignature(64, 0x22);
    const auto host = SecureChannelV1Crypto::hostSignedMessage(transcript);
    const auto client = SecureChannelV1Crypto::clientSignedMessage(transcript, hostSignature);
    ASSERT_EQ(host.size(), 43u);
    ASSERT_EQ(client.size(), 109u);
    EXPECT_EQ(stringOf(ByteView(host).first(11)), SecureChannelV1Labels::hostSignature);
    EXPECT_EQ(Bytes(host.begin() + 11, host.end()), transcript);
    EXPECT_EQ(stringOf(ByteView(client).first(13)), SecureChannelV1Labels::clientSignature);
    EXPECT_EQ(Bytes(client.begin() + 13, client.begin() + 45), transcript);
    EXPECT_EQ(Bytes(client.begin() + 45, client.end()), hostSignature);
}

TEST(SecureChannelCrypto, EcdhSecretsAgreeAndFeedTheSameKey) {
    const auto client = platform::P256PrivateKey::generateCompactRepresentable();
    const auto host = platform::P256PrivateKey::generateCompactRepresentable();
    const auto clientSecret = client.sharedSecret(host.publicKey());
    EXPECT_EQ(clientSecret, host.sharedSecret(client.publicKey()));
    EXPECT_EQ(clientSecret.size(), 32u);
    const Bytes transcript(32, 0x5C);
    EXPECT_EQ(SecureChannelV1Crypto::prk(transcript, clientSecret),
              SecureChannelV1Crypto::prk(transcript, host.sharedSecret(client.publicKey())));
}

} // namespace
} // namespace secure_channel_crypto_tests
