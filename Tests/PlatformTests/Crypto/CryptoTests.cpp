#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/Crypto.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace crypto_tests {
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

} // namespace

TEST(CryptoHash, Sha256MatchesKnownDigestsAndStreamsInPieces) {
    EXPECT_EQ(hexEncodeLower(sha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hexEncodeLower(sha256(bytesOf("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    Sha256Hasher hasher;
    hasher.update(bytesOf("a"));
    hasher.update({});
    hasher.update(bytesOf("bc"));
    EXPECT_EQ(hasher.finalize(), sha256(bytesOf("abc")));
    // Finalizing starts over.
    hasher.update(bytesOf("abc"));
    EXPECT_EQ(hasher.finalize(), sha256(bytesOf("abc")));
}

TEST(CryptoHash, HmacSha256MatchesRfc4231AndAcceptsAnEmptyKey) {
    EXPECT_EQ(hexEncodeLower(hmacSha256(bytesOf("Jefe"), bytesOf("what do ya want for nothing?"))),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hexEncodeLower(hmacSha256({}, bytesOf("data"))),
              "e528c4d99e6177f5841f712a143b90843299a4aa181a06501422d9ca862bd2a5");
}

TEST(CryptoHkdf, MatchesRfc5869Vectors) {
    // Test case 1.
    const auto ikm = Bytes(22, 0x0b);
    const auto salt = hex("000102030405060708090a0b0c");
    const auto info = hex("f0f1f2f3f4f5f6f7f8f9");
    const auto prk = hkdfSha256Extract(salt, ikm);
    EXPECT_EQ(hexEncodeLower(prk), "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5");
    EXPECT_EQ(hexEncodeLower(hkdfSha256Expand(prk, info, 42)),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    // Test case 3: empty salt and info.
    EXPECT_EQ(hexEncodeLower(hkdfSha256Extract({}, ikm)),
              "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04");
    EXPECT_EQ(hexEncodeLower(hkdfSha256(ikm, {}, {}, 42)),
              "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
    // One block is exactly HMAC(prk, info || 0x01).
    Bytes block = info;
    block.push_back(0x01);
    EXPECT_EQ(hkdfSha256Expand(prk, info, 32), hmacSha256(prk, block));
    EXPECT_EQ(hkdfSha256Expand(prk, info, 255 * 32).size(), 255u * 32);
    EXPECT_THROW(hkdfSha256Expand(prk, info, 255 * 32 + 1), CryptoError);
}

TEST(CryptoAesGcm, SealsAndOpensKnownVectors) {
    Bytes keyBytes(32);
    for (std::size_t i = 0; i < 32; ++i) {
        keyBytes[i] = static_cast<std::uint8_t>(i);
    }
    Bytes nonce(12);
    for (std::size_t i = 0; i < 12; ++i) {
        nonce[i] = static_cast<std::uint8_t>(100 + i);
    }
    const SymmetricKey key(keyBytes);
    const auto aad = bytesOf("quandrel aad");
    const auto plaintext = bytesOf("The quick brown fox jumps over the lazy dog");
    const auto box = aes256GcmSeal(key, nonce, aad, plaintext);
    EXPECT_EQ(hexEncodeLower(box.ciphertext),
              "1c73bb46089c3ffd55423d9ab51204dd24ad7e2ae1199e02d4f1c33e9ed1853cfc8c60ac2d68e224999c1f");
    EXPECT_EQ(hexEncodeLower(box.tag), "70c43d9b92971b2dff0ade2cbf7d9537");
    EXPECT_EQ(aes256GcmOpen(key, nonce, aad, box.ciphertext, box.tag), plaintext);

    // All-zero key and nonce, nothing to encrypt: only the tag.
    const auto empty = aes256GcmSeal(SymmetricKey(Bytes(32)), Bytes(12), {}, {});
    EXPECT_TRUE(empty.ciphertext.empty());
    EXPECT_EQ(hexEncodeLower(empty.tag), "530f8afbc74536b9a963b4f1c4cb738b");
}

TEST(CryptoAesGcm, RefusesEveryAlteredPartAndWipesTheOutput) {
    const auto key = SymmetricKey::random(32);
    const Bytes nonce(12, 7);
    const auto aad = bytesOf("aad");
    const auto plaintext = bytesOf("secret words");
    const auto box = aes256GcmSeal(key, nonce, aad, plaintext);

    struct Case {
        const char* name;
        Bytes nonce, aad, ciphertext, tag;
    };
    auto flip = [](Bytes b, std::size_t i) {
        b[i] ^= 0x01;
        return b;
    };
    const Case cases[] = {
        {"nonce", flip(nonce, 0), aad, box.ciphertext, box.tag},
        {"aad", nonce, flip(aad, 2), box.ciphertext, box.tag},
        {"missing aad", nonce, {}, box.ciphertext, box.tag},
        {"ciphertext", nonce, aad, flip(box.ciphertext, 5), box.tag},
        {"tag", nonce, aad, box.ciphertext, flip(box.tag, 15)},
    };
    Aes256Gcm cipher(key);
    for (const auto& c : cases) {
        Bytes out(c.ciphertext.size(), 0xEE);
        EXPECT_FALSE(cipher.open(c.nonce, c.aad, c.ciphertext, c.tag, out)) << c.name;
        EXPECT_EQ(out, Bytes(c.ciphertext.size(), 0)) << c.name;
    }
    // The same instance still opens the genuine box afterwards.
    Bytes out(box.ciphertext.size());
    EXPECT_TRUE(cipher.open(nonce, aad, box.ciphertext, box.tag, out));
    EXPECT_EQ(out, plaintext);
    EXPECT_THROW(aes256GcmOpen(key, nonce, aad, box.ciphertext, flip(box.tag, 0)), CryptoError);
}

TEST(CryptoAesGcm, RefusesWrongSizes) {
    EXPECT_THROW(Aes256Gcm(SymmetricKey(Bytes(16))), CryptoError);
    Aes256Gcm cipher(SymmetricKey(Bytes(32)));
    Bytes text(4), out(4), tag(16);
    EXPECT_THROW(cipher.seal(Bytes(11), {}, text, out, tag), CryptoError);
    Bytes shortTag(15);
    EXPECT_THROW(cipher.seal(Bytes(12), {}, text, out, shortTag), CryptoError);
    Bytes shortOut(3);
    EXPECT_THROW(cipher.seal(Bytes(12), {}, text, shortOut, tag), CryptoError);
    EXPECT_THROW((void)cipher.open(Bytes(12), {}, text, Bytes(12), out), CryptoError);
}

TEST(CryptoAesGcm, SealsInPlace) {
    const auto key = SymmetricKey::random(32);
    const Bytes nonce(12, 1);
    Bytes buffer = bytesOf("in place");
    const auto original = buffer;
    Bytes tag(16);
    Aes256Gcm cipher(key);
    cipher.seal(nonce, {}, buffer, buffer, tag);
    EXPECT_NE(buffer, original);
    ASSERT_TRUE(cipher.open(nonce, {}, buffer, tag, buffer));
    EXPECT_EQ(buffer, original);
}

TEST(CryptoRandom, SystemBytesDifferAndSourcesCanBeInjected) {
    EXPECT_EQ(randomBytes(0).size(), 0u);
    EXPECT_NE(randomBytes(32), randomBytes(32));

    struct Counting final : RandomSource {
        std::uint8_t next = 0;
        void fill(std::span<std::uint8_t> out) override {
            for (auto& b : out) {
                b = next++;
            }
        }
    } counting;
    EXPECT_EQ(randomBytes(3, counting), (Bytes{0, 1, 2}));
    EXPECT_EQ(SymmetricKey::random(2, counting).bytes()[0], 3);
}

TEST(CryptoHelpers, ConstantTimeEqualComparesContentAndSize) {
    EXPECT_TRUE(constantTimeEqual({}, {}));
    EXPECT_TRUE(constantTimeEqual(bytesOf("abc"), bytesOf("abc")));
    EXPECT_FALSE(constantTimeEqual(bytesOf("abc"), bytesOf("abd")));
    EXPECT_FALSE(constantTimeEqual(bytesOf("abc"), bytesOf("ab")));
    EXPECT_EQ(SymmetricKey(bytesOf("k1")), SymmetricKey(bytesOf("k1")));
    EXPECT_FALSE(SymmetricKey(bytesOf("k1")) == SymmetricKey(bytesOf("k2")));
}

TEST(Base64, EncodesBothAlphabets) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(bytesOf(plain)), encoded);
        EXPECT_EQ(base64Decode(encoded), bytesOf(plain)) << encoded;
    }
    const Bytes awkward = {0xfb, 0xff, 0xbf};
    EXPECT_EQ(base64Encode(awkward), "+/+/");
    EXPECT_EQ(base64UrlEncodeUnpadded(awkward), "-_-_");
    EXPECT_EQ(base64UrlEncodeUnpadded(bytesOf("f")), "Zg");
}

TEST(Base64, DecodingRefusesEverythingButPaddedStandardText) {
    for (const char* bad : {"Zg", "Zg=", "Zg===", "Z===", "====", "Zm9v\n", " Zm9v", "Zm9v====", "-_-_",
                            "Zg=a", "Z=g=", "Zm9*"}) {
        EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
    }
    // Spare bits are ignored: "Zh==" reads as "f".
    EXPECT_EQ(base64Decode("Zh=="), bytesOf("f"));
}

TEST(Base64, RoundTripsEveryLengthAndRefusesABadDigitAnywhere) {
    Bytes bytes;
    for (std::size_t size = 0; size <= 100; ++size) {
        const std::string text = base64Encode(bytes);
        EXPECT_EQ(text.size(), (size + 2) / 3 * 4);
        EXPECT_EQ(base64Decode(text), bytes) << size;
        EXPECT_EQ(base64UrlEncodeUnpadded(bytes).size(), (size * 4 + 2) / 3);
        bytes.push_back(static_cast<std::uint8_t>(size * 97 + 13));
    }
    Bytes large(300'001);
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
    }
    EXPECT_EQ(base64Decode(base64Encode(large)), large);

    const std::string text = base64Encode(bytesOf("display.stream")); // 20 digits, one "="
    for (std::size_t i = 0; i < text.size(); ++i) {
        for (const char bad : {'*', '=', '\n', '\0', '-'}) {
            if (bad == text[i] || (bad == '=' && i == text.size() - 2)) {
                continue; // unchanged, or a shorter text with two pads
            }
            std::string broken = text;
            broken[i] = bad;
            EXPECT_FALSE(base64Decode(broken).has_value()) << i << " " << int(bad);
        }
    }
}

} // namespace
} // namespace crypto_tests
