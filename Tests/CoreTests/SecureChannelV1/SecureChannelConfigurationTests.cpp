#include "Core/SecureChannelV1/SecureChannelV1ControlConfiguration.hpp"
#include "SecureChannelHandshakeTestSupport.hpp"
#include "SecureChannelTestSupport.hpp"

#include <gtest/gtest.h>

namespace secure_channel_configuration_tests {
namespace {

using namespace quandrel;
using quandrel::testing::failureOf;
using quandrel::testing::fingerprintOf;
using quandrel::testing::fixedSigner;
using quandrel::testing::handshakeOptions;
using quandrel::testing::pinning;

namespace {

const auto hostSigner = fixedSigner(0x22);
const auto phoneSigner = fixedSigner(0x11);
const auto impostorSigner = fixedSigner(0x55);

SecureChannelV1ControlConfiguration configuration(SecureChannelV1Mode mode,
                                                  std::shared_ptr<const SecureChannelV1Signer> signer) {
    auto value = SecureChannelV1ControlConfiguration::forBuild("phone-1", std::move(signer), {});
    value.mode = mode;
    return value;
}

// Runs a handshake between a client with these options and a host; returns the
// client's failure, if any.
std::optional<SecureChannelV1Failure> handshakeWith(SecureChannelV1Options clientOptions,
                                                    const std::string& hostId,
                                                    std::shared_ptr<const SecureChannelV1Signer> hostKey) {
    SecureChannelV1ClientHandshake client(std::move(clientOptions));
    SecureChannelV1HostHandshake host(handshakeOptions(hostId, std::move(hostKey)));
    const auto hostFinish = host.receiveReveal(client.receiveAccept(host.receiveHello(client.createHello())));
    try {
        host.receiveClientFinish(client.receiveHostFinish(hostFinish));
    } catch (const SecureChannelV1Failure& failure) {
        return failure;
    }
    EXPECT_TRUE(client.session() && host.session());
    return std::nullopt;
}

const SecureChannelV1Failure pinMismatch(SecureChannelV1ErrorKind::pinMismatch,
                                         "The peer's identity does not match the paired device.");

} // namespace

TEST(SecureChannelMode, ReadsOnlyTheExactWords) {
    for (const auto mode : SecureChannelV1Modes::allCases) {
        EXPECT_EQ(parseSecureChannelV1Mode(toString(mode)), mode);
    }
    EXPECT_EQ(toString(SecureChannelV1Mode::optional), "optional");
    for (const auto* text : {"Required", " required", "OFF", ""}) {
        EXPECT_FALSE(parseSecureChannelV1Mode(text)) << text;
    }
}

TEST(SecureChannelConfiguration, TheBuildRequiresTheChannelWithoutDowngrade) {
    EXPECT_EQ(SecureChannelV1BuildConfiguration::mode, SecureChannelV1Mode::required);
    EXPECT_FALSE(SecureChannelV1BuildConfiguration::downgradeAllowed);
    EXPECT_EQ(SecureChannelV1BuildConfiguration::capability, "secure.channel.v1");

    const auto built = SecureChannelV1ControlConfiguration::forBuild("mac-1", hostSigner, {});
    EXPECT_EQ(built.mode, SecureChannelV1Mode::required);
    EXPECT_EQ(built.handshakeTimeout, 10.0);
    EXPECT_EQ(built.sessionLifetime, 43'200.0);
    EXPECT_EQ(built.sequenceLimit, 1'099'511'627'776u);
    EXPECT_TRUE(built.localCapabilities.empty()); // binary chunks and large files stay off

    const auto unconfigured = SecureChannelV1ControlConfiguration::unconfigured();
    EXPECT_EQ(unconfigured.mode, SecureChannelV1Mode::required);
    EXPECT_FALSE(unconfigured.canHandshake());
    EXPECT_FALSE(unconfigured.handshakeOptions());
}

TEST(SecureChannelConfiguration, HandshakesOnlyWithASignerAndTheModeNotOff) {
    struct Case {
        SecureChannelV1Mode mode;
        bool signer;
        bool can;
    };
    for (const auto& c : std::vector<Case>{{SecureChannelV1Mode::off, true, false},
                                           {SecureChannelV1Mode::optional, false, false},
                                           {SecureChannelV1Mode::required, false, false},
                                           {SecureChannelV1Mode::optional, true, true},
                                           {SecureChannelV1Mode::required, true, true}}) {
        const auto value = configuration(c.mode, c.signer ? hostSigner : nullptr);
        EXPECT_EQ(value.canHandshake(), c.can) << toString(c.mode);
        EXPECT_EQ(value.advertisesCapability(), c.can) << toString(c.mode);
        EXPECT_EQ(value.handshakeOptions().has_value(), c.can) << toString(c.mode);
    }
    const auto options = configuration(SecureChannelV1Mode::required, hostSigner).handshakeOptions();
    EXPECT_EQ(options->deviceId, "phone-1");
    EXPECT_EQ(options->lanes, std::vector<std::string>{"control"});
    EXPECT_EQ(options->enabledLanes, std::set<std::string>{"control"});
}

TEST(SecureChannelConfiguration, FixedEntropyAndRandomnessMakeEveryHelloTheSame) {
    // A source that repeats one byte: the ephemeral key, session id and nonce follow.
    struct Repeating final : platform::RandomSource {
        void fill(std::span<std::uint8_t> out) override { std::fill(out.begin(), out.end(), 0x5a); }
    };
    auto value = configuration(SecureChannelV1Mode::required, phoneSigner);
    value.random = std::make_shared<Repeating>();
    value.entropy = std::make_shared<SecureChannelV1SystemEntropy>(*value.random);
    const auto hello = [&] { return SecureChannelV1ClientHandshake(*value.handshakeOptions()).createHello(); };
    const auto first = hello();
    EXPECT_EQ(hello(), first);
    EXPECT_NE(first.find(R"("session_id":"5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a")"), std::string::npos) << first;

    // Unset, every handshake draws afresh.
    value.entropy.reset();
    value.random.reset();
    EXPECT_NE(hello(), hello());
}

TEST(SecureChannelConfiguration, AQRPeerCopyIsRequiredAndKeepsEverythingElse) {
    auto base = configuration(SecureChannelV1Mode::off, phoneSigner);
    base.handshakeTimeout = 3;
    base.sessionLifetime = 7;
    base.sequenceLimit = 9;
    const auto fixedTime = std::chrono::system_clock::time_point(std::chrono::seconds(1234));
    base.clock = [fixedTime] { return fixedTime; };
    const auto qr = base.requiringQRPeer("mac-1", fingerprintOf(*hostSigner));
    EXPECT_EQ(qr.mode, SecureChannelV1Mode::required);
    EXPECT_EQ(qr.deviceID, "phone-1");
    EXPECT_EQ(qr.signer, phoneSigner);
    EXPECT_EQ(qr.handshakeTimeout, 3);
    EXPECT_EQ(qr.sessionLifetime, 7);
    EXPECT_EQ(qr.sequenceLimit, 9u);
    EXPECT_EQ(qr.clock(), fixedTime);
    // The invitation's key answers for whatever id a peer claims.
    EXPECT_EQ(qr.lookupPinnedFingerprint("mac-1"), fingerprintOf(*hostSigner));
    EXPECT_EQ(qr.lookupPinnedFingerprint("someone-else"), fingerprintOf(*hostSigner));
}

TEST(SecureChannelQRPin, OnlyTheInvitedKeyAndDeviceOpenTheConnection) {
    const auto invited = configuration(SecureChannelV1Mode::required, phoneSigner)
                             .requiringQRPeer("mac-1", fingerprintOf(*hostSigner));
    EXPECT_FALSE(handshakeWith(*invited.handshakeOptions(), "mac-1", hostSigner));
    // An impostor that claims another device id has no pin of its own to fall back on.
    EXPECT_EQ(handshakeWith(*invited.handshakeOptions(), "mac-2", impostorSigner), pinMismatch);
    EXPECT_EQ(handshakeWith(*invited.handshakeOptions(), "mac-1", impostorSigner), pinMismatch);
    // The invited key under another device id is not the invited device either.
    EXPECT_EQ(handshakeWith(*invited.handshakeOptions(), "mac-2", hostSigner), pinMismatch);
}

TEST(SecureChannelQRPin, TheInvitationWinsOverAStoredPinThatDisagrees) {
    // A stored pin says the Mac had another key; the fresher invitation decides.
    auto stored = configuration(SecureChannelV1Mode::required, phoneSigner);
    stored.lookupPinnedFingerprint = pinning("mac-1", fingerprintOf(*impostorSigner));
    const auto invited = stored.requiringQRPeer("mac-1", fingerprintOf(*hostSigner));
    EXPECT_EQ(handshakeWith(*invited.handshakeOptions(), "mac-1", impostorSigner), pinMismatch);
    EXPECT_EQ(handshakeWith(*invited.handshakeOptions(), "mac-1", fixedSigner(0x66)), pinMismatch);
    EXPECT_FALSE(handshakeWith(*invited.handshakeOptions(), "mac-1", hostSigner));
}

} // namespace
} // namespace secure_channel_configuration_tests
