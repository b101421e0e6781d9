#include "Platform/Crypto/Crypto.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Handshake.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Messages.hpp"
#include "SecureChannelHandshakeTestSupport.hpp"
#include "SecureChannelTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace secure_channel_handshake_tests {
namespace {

using namespace quandrel;
using quandrel::testing::failureOf;
using quandrel::testing::fingerprintOf;
using quandrel::testing::fixedSigner;
using quandrel::testing::handshakeOptions;
using quandrel::testing::pinning;
using quandrel::testing::usageErrorOf;

namespace {

using Kind = SecureChannelV1ErrorKind;

const auto clientSigner = fixedSigner(0x11);
const auto hostSigner = fixedSigner(0x22);

// A signer that signs only the transcript hash of the client message (label of 13
// bytes, hash of 32, host signature of 64): the finish signed over the wrong bytes.
class TranscriptOnlySigner final : public SecureChannelV1Signer {
public:
    Bytes publicKey() const override { return clientSigner->publicKey(); }
    Bytes sign(ByteView message) const override { return clientSigner->sign(message.subspan(13, 32)); }
};

struct Ends {
    SecureChannelV1ClientHandshake client;
    SecureChannelV1HostHandshake host;

    explicit Ends(SecureChannelV1Options clientOptions = handshakeOptions("phone-1", clientSigner),
                  SecureChannelV1Options hostOptions = handshakeOptions("mac-1", hostSigner))
        : client(std::move(clientOptions)), host(std::move(hostOptions)) {}

    // Runs hello and accept; returns the reveal text.
    std::string toReveal() {
        const auto accept = host.receiveHello(client.createHello());
        return client.receiveAccept(accept);
    }

    void complete() {
        const auto hostFinish = host.receiveReveal(toReveal());
        host.receiveClientFinish(client.receiveHostFinish(hostFinish));
    }
};

std::string tamperedAccept(const std::string& accept,
                           const std::function<void(SecureChannelV1Keyed&)>& change) {
    auto keyed = SecureChannelV1Messages::parseKeyed(accept, SecureChannelV1KeyedKind::accept);
    change(keyed);
    return SecureChannelV1Messages::serialize(keyed);
}

std::string tamperedReveal(const std::string& reveal,
                           const std::function<void(SecureChannelV1Keyed&)>& change) {
    auto keyed = SecureChannelV1Messages::parseKeyed(reveal, SecureChannelV1KeyedKind::reveal);
    change(keyed);
    return SecureChannelV1Messages::serialize(keyed);
}

} // namespace

TEST(SecureChannelHandshake, BothEndsAgreeOnTheSessionAndHoldEachOthersIdentity) {
    Ends ends;
    ends.complete();
    ASSERT_TRUE(ends.client.session() && ends.host.session());
    const auto& client = *ends.client.session();
    const auto& host = *ends.host.session();

    EXPECT_EQ(client.sessionId, host.sessionId);
    EXPECT_EQ(client.sessionId.size(), 32u);
    EXPECT_EQ(client.transcriptHash, host.transcriptHash);
    EXPECT_EQ(client.transcriptHash.size(), 32u);
    EXPECT_EQ(client.localDeviceId, "phone-1");
    EXPECT_EQ(client.peerDeviceId, "mac-1");
    EXPECT_EQ(host.localDeviceId, "mac-1");
    EXPECT_EQ(host.peerDeviceId, "phone-1");
    EXPECT_EQ(client.peerIdentityFingerprint, fingerprintOf(*hostSigner));
    EXPECT_EQ(host.peerIdentityFingerprint, fingerprintOf(*clientSigner));
    EXPECT_FALSE(client.peerWasPinned || host.peerWasPinned);
    EXPECT_EQ(client.lanes, std::vector<std::string>{"control"});
    EXPECT_EQ(host.lanes, std::vector<std::string>{"control"});

    // The keys agree: a control record sealed by one end opens at the other.
    auto [clientSender, clientReceiver] = client.openLane("control", 1024);
    auto [hostSender, hostReceiver] = host.openLane("control", 1024);
    EXPECT_EQ(hostReceiver.open(clientSender.seal(bytesOf("ping"))), bytesOf("ping"));
    EXPECT_EQ(clientReceiver.open(hostSender.seal(bytesOf("pong"))), bytesOf("pong"));
}

TEST(SecureChannelHandshake, TheRevealSentHashesToTheCommitmentOfTheHello) {
    Ends ends;
    const auto hello = SecureChannelV1Messages::parseHello(ends.client.createHello());
    const auto reveal =
        ends.client.receiveAccept(ends.host.receiveHello(SecureChannelV1Messages::serializeHello(hello)));
    const auto keyed = SecureChannelV1Messages::parseKeyed(reveal, SecureChannelV1KeyedKind::reveal);
    EXPECT_EQ(SecureChannelV1Crypto::sha256({SecureChannelV1Canonical::keyed(keyed)}), hello.commit);
    EXPECT_EQ(keyed.role, "client");
    EXPECT_EQ(keyed.deviceId, "phone-1");
}

TEST(SecureChannelHandshake, TheSessionKeepsOnlyTheRequestedLanesTheHostOffered) {
    Ends ends(handshakeOptions("phone-1", clientSigner),
              handshakeOptions("mac-1", hostSigner, {"control", "screen"}, {"control", "screen"}));
    ends.complete();
    EXPECT_EQ(ends.client.session()->lanes, std::vector<std::string>{"control"});
    EXPECT_EQ(ends.host.session()->lanes, std::vector<std::string>{"control"});
}

TEST(SecureChannelClientHandshake, RefusesABadAcceptWithItsKindAndEndsForGood) {
    Bytes offCurve(65, 0x01);
    offCurve[0] = 0x04;
    struct Case {
        const char* name;
        std::function<void(SecureChannelV1Keyed&)> change;
        SecureChannelV1Failure expected;
    };
    const std::vector<Case> cases = {
        {"version first",
         [](auto& k) {
             k.version = 2;
             k.sessionId = "other";
         },
         {Kind::versionUnsupported, "Unsupported protocol version."}},
        {"algorithm",
         [](auto& k) { k.algorithm = "sc2"; },
         {Kind::algorithmUnsupported, "Unsupported algorithm."}},
        {"session in upper case",
         [](auto& k) {
             for (auto& c : k.sessionId) {
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             }
         },
         {Kind::sessionMismatch, "The session id differs from hello."}},
        {"role", [](auto& k) { k.role = "client"; }, {Kind::roleMismatch, "accept must come from the host."}},
        {"lane not offered",
         [](auto& k) { k.lanes = {"screen"}; },
         {Kind::laneNotOffered, "A requested lane was not offered."}},
        {"ephemeral key off the curve",
         [&](auto& k) { k.ephemeralPublicKey = offCurve; },
         {Kind::keyInvalid, "The host ephemeral key is not a valid P-256 point."}},
        {"identity key off the curve",
         [&](auto& k) { k.identityPublicKey = offCurve; },
         {Kind::keyInvalid, "The host identity key is not a valid P-256 point."}},
    };
    for (const auto& c : cases) {
        Ends ends;
        const auto accept = ends.host.receiveHello(ends.client.createHello());
        const auto bad = tamperedAccept(accept, c.change);
        EXPECT_EQ(failureOf([&] { ends.client.receiveAccept(bad); }), c.expected) << c.name;
        EXPECT_TRUE(ends.client.failed()) << c.name;
        EXPECT_EQ(usageErrorOf([&] { ends.client.receiveAccept(accept); }),
                  SecureChannelV1UsageError::closed())
            << c.name;
    }
}

TEST(SecureChannelClientHandshake, WrongStateCallsChangeNothing) {
    Ends ends;
    const auto hello = ends.client.createHello();
    EXPECT_EQ(usageErrorOf([&] { ends.client.createHello(); }),
              SecureChannelV1UsageError::wrongState("handshake is in state helloSent, expected new"));
    EXPECT_EQ(usageErrorOf([&] { ends.client.receiveHostFinish(Bytes(28, 0)); }),
              SecureChannelV1UsageError::wrongState("handshake is in state helloSent, expected revealSent"));
    EXPECT_FALSE(ends.client.failed());

    // Still usable: the first hello goes on to a complete handshake.
    const auto hostFinish = ends.host.receiveReveal(ends.client.receiveAccept(ends.host.receiveHello(hello)));
    ends.host.receiveClientFinish(ends.client.receiveHostFinish(hostFinish));
    EXPECT_TRUE(ends.client.session() && ends.host.session());
}

TEST(SecureChannelClientHandshake, UndecodableBytesEndTheHandshakeEvenOutOfOrder) {
    Ends ends;
    const Bytes bom = {0xEF, 0xBB, 0xBF, '{', '}'};
    EXPECT_EQ(failureOf([&] { ends.client.receiveAccept(ByteView(bom)); }),
              SecureChannelV1Failure(Kind::malformed, "A byte order mark is not allowed."));
    EXPECT_EQ(usageErrorOf([&] { ends.client.createHello(); }), SecureChannelV1UsageError::closed());
}

TEST(SecureChannelClientHandshake, RefusesBadLaneOptions) {
    for (const auto& lanes :
         std::vector<std::vector<std::string>>{{"control", "control"}, {}, {"handshake"}}) {
        EXPECT_EQ(
            usageErrorOf([&] { SecureChannelV1ClientHandshake(handshakeOptions("p", clientSigner, lanes)); }),
            SecureChannelV1UsageError::invalidOptions(
                "Lanes must be a non-empty list of distinct control, screen or camera lanes."));
    }
    SecureChannelV1ClientHandshake client(handshakeOptions("p", clientSigner, {"screen"}, {"control"}));
    EXPECT_EQ(
        failureOf([&] { client.createHello(); }),
        SecureChannelV1Failure(Kind::laneUnsupported, "A requested lane is not supported by this build."));
    EXPECT_EQ(usageErrorOf([&] { client.createHello(); }), SecureChannelV1UsageError::closed());
}

TEST(SecureChannelClientHandshake, RefusesAHostFinishSignedByAnotherKey) {
    // The host proves a key other than the one its accept announced.
    auto options = handshakeOptions("mac-1", hostSigner);
    struct OtherKey final : SecureChannelV1Signer {
        Bytes publicKey() const override { return hostSigner->publicKey(); }
        Bytes sign(ByteView message) const override { return fixedSigner(0x33)->sign(message); }
    };
    options.signer = std::make_shared<OtherKey>();
    Ends ends(handshakeOptions("phone-1", clientSigner), std::move(options));
    const auto hostFinish = ends.host.receiveReveal(ends.toReveal());
    EXPECT_EQ(failureOf([&] { ends.client.receiveHostFinish(hostFinish); }),
              SecureChannelV1Failure(Kind::signatureInvalid, "The handshake signature is invalid."));
    EXPECT_FALSE(ends.client.session());
}

TEST(SecureChannelHostHandshake, RefusesABadRevealWithTheFirstFaultInOrder) {
    struct Case {
        const char* name;
        std::function<void(SecureChannelV1Keyed&)> change;
        SecureChannelV1Failure expected;
    };
    const SecureChannelV1Failure commit(Kind::commitMismatch, "reveal does not match the committed values.");
    const std::vector<Case> cases = {
        {"nonce", [](auto& k) { k.nonce[0] ^= 1; }, commit},
        {"device id", [](auto& k) { k.deviceId = "phone-2"; }, commit},
        {"identity key", [](auto& k) { k.identityPublicKey = fixedSigner(0x33)->publicKey(); }, commit},
        {"role before commitment",
         [](auto& k) {
             k.role = "host";
             k.nonce[0] ^= 1;
         },
         {Kind::roleMismatch, "reveal must come from the client."}},
        {"lane not offered",
         [](auto& k) { k.lanes = {"screen"}; },
         {Kind::laneNotOffered, "A requested lane was not offered."}},
        {"session",
         [](auto& k) { k.sessionId += "x"; },
         {Kind::sessionMismatch, "The session id differs from hello."}},
        {"version",
         [](auto& k) { k.version = 2; },
         {Kind::versionUnsupported, "Unsupported protocol version."}},
    };
    for (const auto& c : cases) {
        Ends ends;
        const auto bad = tamperedReveal(ends.toReveal(), c.change);
        EXPECT_EQ(failureOf([&] { ends.host.receiveReveal(bad); }), c.expected) << c.name;
        EXPECT_EQ(usageErrorOf([&] { ends.host.receiveReveal(bad); }), SecureChannelV1UsageError::closed())
            << c.name;
    }
}

TEST(SecureChannelHostHandshake, RefusesAClientFinishSignedOverTheWrongBytes) {
    auto options = handshakeOptions("phone-1", clientSigner);
    options.signer = std::make_shared<TranscriptOnlySigner>();
    // A pin that would also fail: the signature is checked first, the pin last.
    auto hostOptions = handshakeOptions("mac-1", hostSigner);
    hostOptions.lookupPinnedFingerprint = pinning("phone-1", fingerprintOf(*hostSigner));
    Ends ends(std::move(options), std::move(hostOptions));
    const auto clientFinish = ends.client.receiveHostFinish(ends.host.receiveReveal(ends.toReveal()));
    EXPECT_EQ(failureOf([&] { ends.host.receiveClientFinish(clientFinish); }),
              SecureChannelV1Failure(Kind::signatureInvalid, "The handshake signature is invalid."));
    EXPECT_FALSE(ends.host.session());
}

TEST(SecureChannelHostHandshake, RefusesItsOwnFinishSentBack) {
    Ends ends;
    const auto hostFinish = ends.host.receiveReveal(ends.toReveal());
    EXPECT_EQ(failureOf([&] { ends.host.receiveClientFinish(hostFinish); }).kind, Kind::authFailed);
    EXPECT_TRUE(ends.host.failed());
}

TEST(SecureChannelHostHandshake, ASecondHelloIsOutOfOrderAndChangesNothing) {
    Ends ends;
    const auto hello = ends.client.createHello();
    const auto accept = ends.host.receiveHello(hello);
    EXPECT_EQ(usageErrorOf([&] { ends.host.receiveHello(hello); }),
              SecureChannelV1UsageError::wrongState("handshake is in state acceptSent, expected new"));
    const auto hostFinish = ends.host.receiveReveal(ends.client.receiveAccept(accept));
    ends.host.receiveClientFinish(ends.client.receiveHostFinish(hostFinish));
    EXPECT_TRUE(ends.host.session());
}

TEST(SecureChannelHandshakePins, APinnedFingerprintIsCheckedOnBothEnds) {
    const auto other = fingerprintOf(*fixedSigner(0x33));
    const SecureChannelV1Failure mismatch(Kind::pinMismatch,
                                          "The peer's identity does not match the paired device.");
    {
        // The client pins another key for the host.
        auto options = handshakeOptions("phone-1", clientSigner);
        options.lookupPinnedFingerprint = pinning("mac-1", other);
        Ends ends(std::move(options));
        const auto hostFinish = ends.host.receiveReveal(ends.toReveal());
        EXPECT_EQ(failureOf([&] { ends.client.receiveHostFinish(hostFinish); }), mismatch);
    }
    {
        // The host pins another key for the client: refused at the very end.
        auto options = handshakeOptions("mac-1", hostSigner);
        options.lookupPinnedFingerprint = pinning("phone-1", other);
        Ends ends(handshakeOptions("phone-1", clientSigner), std::move(options));
        const auto clientFinish = ends.client.receiveHostFinish(ends.host.receiveReveal(ends.toReveal()));
        EXPECT_EQ(failureOf([&] { ends.host.receiveClientFinish(clientFinish); }), mismatch);
    }
    {
        // Matching pins: both peers count as pinned.
        auto clientOptions = handshakeOptions("phone-1", clientSigner);
        clientOptions.lookupPinnedFingerprint = pinning("mac-1", fingerprintOf(*hostSigner));
        auto hostOptions = handshakeOptions("mac-1", hostSigner);
        hostOptions.lookupPinnedFingerprint = pinning("phone-1", fingerprintOf(*clientSigner));
        Ends ends(std::move(clientOptions), std::move(hostOptions));
        ends.complete();
        EXPECT_TRUE(ends.client.session()->peerWasPinned);
        EXPECT_TRUE(ends.host.session()->peerWasPinned);
    }
}

// ---- Pairing code ----

TEST(SecureChannelPairingCode, MatchesAnIndependentComputationOnFixedKeys) {
    Bytes prk(32);
    Bytes transcript(32);
    for (std::size_t i = 0; i < 32; ++i) {
        prk[i] = static_cast<std::uint8_t>(0xA0 + i);
        transcript[i] = static_cast<std::uint8_t>(i * 7);
    }
    // HKDF-Expand for one block is HMAC(prk, info || 0x01).
    Bytes info = bytesOf("pairing-code-v1");
    info.insert(info.end(), transcript.begin(), transcript.end());
    info.push_back(0x01);
    const Bytes okm = platform::hmacSha256(prk, info);
    std::string expected;
    // The largest multiple of a million that 64 bits hold: UINT64_MAX less its remainder.
    const std::uint64_t max = ~std::uint64_t{0};
    const std::uint64_t limit = max - max % 1000000;
    for (int i = 0; i < 4; ++i) {
        std::uint64_t word = 0;
        for (int j = 0; j < 8; ++j) {
            word = (word << 8) | okm[static_cast<std::size_t>(8 * i + j)];
        }
        if (word < limit || i == 3) {
            expected = std::to_string(static_cast<unsigned long long>(word % 1000000));
            expected.insert(0, 6 - expected.size(), '0');
            break;
        }
    }
    EXPECT_EQ(SecureChannelV1PairingCode::derive(platform::SymmetricKey(prk), transcript), expected);
    EXPECT_EQ(expected.size(), 6u);
}

TEST(SecureChannelPairingCode, SkipsBiasedWordsAndPadsToSixDigits) {
    const auto okmOf = [](std::vector<std::uint64_t> words) {
        std::array<std::uint8_t, 32> okm{};
        for (std::size_t i = 0; i < 4; ++i) {
            for (std::size_t j = 0; j < 8; ++j) {
                okm[8 * i + j] = static_cast<std::uint8_t>(words[i] >> (56 - 8 * j));
            }
        }
        return okm;
    };
    const std::uint64_t limit = SecureChannelV1PairingCode::unbiasedLimit;
    struct Case {
        std::vector<std::uint64_t> words;
        const char* code;
    };
    const std::vector<Case> cases = {
        {{42, 7, 7, 7}, "000042"},
        {{limit - 1, 7, 7, 7}, "999999"},
        {{limit, 1'234'567, 7, 7}, "234567"},
        {{~0ULL, limit, limit + 5, 3}, "000003"},
        {{limit, limit, limit, limit + 123}, "000123"}, // all biased: the last one still gives a code
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SecureChannelV1PairingCode::fromOutputKeyingMaterial(okmOf(c.words)), c.code) << c.code;
    }
}

TEST(SecureChannelPairingCode, BothEndsShowTheSameCodeAndARelayShowsTwo) {
    Ends direct;
    direct.complete();
    ASSERT_TRUE(direct.client.pairingCode() && direct.host.pairingCode());
    EXPECT_EQ(direct.client.pairingCode(), direct.host.pairingCode());
    EXPECT_EQ(direct.client.pairingCode()->size(), 6u);

    // A relay between a phone and a Mac runs one handshake with each.
    const auto relaySigner = fixedSigner(0x44);
    Ends phoneToRelay(handshakeOptions("phone-1", clientSigner), handshakeOptions("mac-1", relaySigner));
    Ends relayToMac(handshakeOptions("phone-1", relaySigner), handshakeOptions("mac-1", hostSigner));
    phoneToRelay.complete();
    relayToMac.complete();
    EXPECT_EQ(phoneToRelay.client.pairingCode(), phoneToRelay.host.pairingCode());
    EXPECT_EQ(relayToMac.client.pairingCode(), relayToMac.host.pairingCode());
    EXPECT_NE(phoneToRelay.client.pairingCode(), relayToMac.host.pairingCode());
}

} // namespace
} // namespace secure_channel_handshake_tests
