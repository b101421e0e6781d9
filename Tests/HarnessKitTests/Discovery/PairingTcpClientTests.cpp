#include "Platform/Json/Json.hpp"
#include "HarnessKit/Discovery/PairingClientCoreSmoke.hpp"
#include "HarnessKit/Discovery/PairingTcpClient.hpp"

#include "HarnessKitTests/Protocol/LegacyTcpTestSupport.hpp"
#include "HarnessKitTests/Protocol/ScriptedPeer.hpp"
#include "HarnessKit/Discovery/PairingTcpClient+LoopbackServing.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace quandrel {
namespace pairing_tcp_client_tests {
namespace {

using testing::framedJson;
using testing::ScriptedPeer;
using testing::thrownError;

ClientIdentity testIdentity() {
    return {ClientPlatform::macOS,
            "mac-test-client",
            "Test Mac",
            "0.1",
            {"file.receive", "input.pointer", "display.decode"}};
}

PairingTcpClient testClient() {
    return PairingTcpClient(testIdentity(), std::string(PairingClientCoreSmoke::deterministicPublicKey));
}

// A host that reads the one request frame, keeps it, and answers with `answer`
// (or closes at once when there is none).
struct ScriptedHost {
    explicit ScriptedHost(std::optional<platform::Json> answer)
        : peer([this, answer = std::move(answer)](int socket, const std::shared_future<void>&) {
              request.set_value(readFramedPayload(FrameCodec{}, socket));
              if (answer) {
                  writeAll(framedJson(*answer), socket);
              }
          }) {}

    platform::Json receivedRequest() {
        auto future = request.get_future();
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "no request arrived";
            return platform::Json::object();
        }
        const Bytes bytes = future.get();
        return platform::parseJsonObject(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

    std::promise<Bytes> request;
    ScriptedPeer peer;
};

TEST(PairingTcpLoopback, TheSampleStartGetsTheFixtureChallenge) {
    const auto before = platform::openDescriptorCount();
    const auto result = PairingTcpLoopback{}.run(10);
    EXPECT_EQ(result.pairingId, "pairing-001");
    EXPECT_EQ(result.pinDisplay, "705162");
    EXPECT_EQ(result.expiresInSeconds, 120);
    EXPECT_EQ(result.startType, "pairing.start");
    EXPECT_EQ(result.challengeType, "pairing.challenge");
    EXPECT_EQ(result.encodedStartBytes,
              static_cast<std::int64_t>(PairingClientCoreSmoke::run().encodedStart.size()));
    EXPECT_EQ(
        result.encodedChallengeBytes,
        static_cast<std::int64_t>(framedJson(PairingClientCoreSmoke::sampleChallenge().toJson()).size()) - 4);
    EXPECT_TRUE(testing::descriptorCountReturnsTo(before));
}

TEST(OSLivePairingSmoke, TheRealClientPairsWithTheFixtureHost) {
    const auto result = OSLivePairingSmoke::run(10);
    EXPECT_EQ(result.client.start, result.serverReceivedStart);
    EXPECT_EQ(result.client.challenge, PairingClientCoreSmoke::sampleChallenge());
    EXPECT_EQ(result.client.host, "127.0.0.1");
    EXPECT_EQ(result.serverReceivedStart.clientDeviceId, "macos-live-pairing-smoke");
    EXPECT_EQ(result.serverReceivedStart.clientDisplayName, "macOS Live Pairing Smoke");
    EXPECT_EQ(result.serverReceivedStart.clientPublicKey, PairingClientCoreSmoke::deterministicPublicKey);
}

TEST(PairingTcpLoopback, AStartThatArrivesChangedFailsBothChecks) {
    const PairingServingOperation changedOnTheWay = [](LoopbackServingSide& side, double timeout) {
        PairingStart start = receivePairingStartAndSendFixtureChallenge(side, timeout);
        start.clientDisplayName = "Another Mac";
        return start;
    };
    EXPECT_EQ(thrownError<PairingTcpLoopbackError>(
                  [&] { runPairingTcpLoopback(FrameCodec{}, 10, changedOnTheWay); }),
              PairingTcpLoopbackError::startMismatch());
    EXPECT_EQ(thrownError<PairingTcpLoopbackError>([&] { runOSLivePairingSmoke(10, changedOnTheWay); }),
              PairingTcpLoopbackError::startMismatch());
    EXPECT_STREQ(PairingTcpLoopbackError::startMismatch().what(),
                 "pairing.start received over TCP did not match the deterministic fixture.");
    EXPECT_STREQ(PairingTcpLoopbackError::challengeMismatch().what(),
                 "pairing.challenge received over TCP did not match the deterministic fixture.");
}

TEST(PairingTcpClient, ConnectSendsTheSortedStartAndChecksTheChallenge) {
    ScriptedHost host(PairingClientCoreSmoke::sampleChallenge().toJson());
    const auto result = testClient().connect("127.0.0.1", host.peer.port(), 5);
    const auto request = host.receivedRequest();
    EXPECT_EQ(request["type"], "pairing.start");
    EXPECT_EQ(request["client_display_name"], "Test Mac");
    EXPECT_EQ(result.challenge, PairingClientCoreSmoke::sampleChallenge());
    EXPECT_EQ(result.start,
              PairingClientCore{}.makeStart(testIdentity(), PairingClientCoreSmoke::deterministicPublicKey));
    EXPECT_EQ(result.encodedStartBytes,
              static_cast<std::int64_t>(
                  PairingClientCore{}
                      .encodeStart(testIdentity(), PairingClientCoreSmoke::deterministicPublicKey)
                      .size()));
    EXPECT_EQ(
        result.encodedChallengeBytes,
        static_cast<std::int64_t>(framedJson(PairingClientCoreSmoke::sampleChallenge().toJson()).size()) - 4);
}

TEST(PairingTcpClient, ChallengesTheCoreRefuses) {
    struct Case {
        std::string pin;
        std::int64_t expiry;
        PairingClientError error;
    };
    const std::vector<Case> cases = {
        {"70516", 120, PairingClientError::invalidPinDisplay("70516")},
        {"70516\xd9\xa3", 120, PairingClientError::invalidPinDisplay("70516\xd9\xa3")}, // Arabic-Indic three
        {"705162", 0, PairingClientError::invalidExpirationSeconds(0)},
        {"705162", 601, PairingClientError::invalidExpirationSeconds(601)},
    };
    for (const auto& c : cases) {
        PairingChallenge challenge = PairingClientCoreSmoke::sampleChallenge();
        challenge.pinDisplay = c.pin;
        challenge.expiresInSeconds = c.expiry;
        ScriptedHost host(challenge.toJson());
        EXPECT_EQ(
            thrownError<PairingClientError>([&] { testClient().connect("127.0.0.1", host.peer.port(), 5); }),
            c.error)
            << c.pin << " " << c.expiry;
    }
}

TEST(PairingTcpClient, CancelAndDecisionAnswersForTheRequestedPairing) {
    {
        ScriptedHost host(PairingCancelled{"pairing.cancelled", "pairing-001", true, "cancelled"}.toJson());
        const auto answer =
            testClient().cancel("127.0.0.1", host.peer.port(), "pairing-001", "numbers_do_not_match", 5);
        EXPECT_EQ(answer.state, "cancelled");
        const auto request = host.receivedRequest();
        EXPECT_EQ(request["type"], "pairing.cancel");
        EXPECT_EQ(request["reason"], "numbers_do_not_match");
        EXPECT_EQ(request["client_device_id"], "mac-test-client");
    }
    {
        ScriptedHost host(PairingDecision{"pairing.decision", "pairing-001", "paired", true, true}.toJson());
        const auto answer = testClient().observeDecision("127.0.0.1", host.peer.port(), "pairing-001", 5);
        EXPECT_EQ(answer.state, "paired");
        EXPECT_EQ(host.receivedRequest()["type"], "pairing.decision.request");
    }
    const auto mismatch = PairingClientError::pairingIdMismatch("pairing-001", "pairing-999");
    EXPECT_STREQ(mismatch.what(), "Pairing id mismatch. Expected pairing-001, got pairing-999.");
    {
        ScriptedHost host(PairingCancelled{"pairing.cancelled", "pairing-999", true, "cancelled"}.toJson());
        EXPECT_EQ(thrownError<PairingClientError>([&] {
                      testClient().cancel("127.0.0.1", host.peer.port(), "pairing-001", "cancelled_by_apple",
                                          5);
                  }),
                  mismatch);
    }
    {
        ScriptedHost host(
            PairingDecision{"pairing.decision", "pairing-999", "waiting_for_windows", false, false}.toJson());
        EXPECT_EQ(thrownError<PairingClientError>(
                      [&] { testClient().observeDecision("127.0.0.1", host.peer.port(), "pairing-001", 5); }),
                  mismatch);
    }
}

TEST(PairingTcpClient, ACancelWithAnotherReasonConnectsButSendsNothing) {
    const auto before = platform::openDescriptorCount();
    {
        std::promise<void> accepted;
        ScriptedPeer peer([&](int, const std::shared_future<void>&) { accepted.set_value(); });
        EXPECT_EQ(thrownError<PairingClientError>([&] {
                      testClient().cancel("127.0.0.1", peer.port(), "pairing-001", "changed_my_mind", 5);
                  }),
                  PairingClientError::invalidCancelReason("changed_my_mind"));
        EXPECT_EQ(accepted.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(peer.unreadBytesFromClient(), 0u);
    }
    EXPECT_TRUE(testing::descriptorCountReturnsTo(before));
}

TEST(PairingTcpClient, AHostThatClosesAfterReadingGivesATruncatedHeader) {
    const std::vector<std::function<void(std::uint16_t)>> calls = {
        [](std::uint16_t port) { testClient().connect("127.0.0.1", port, 5); },
        [](std::uint16_t port) {
            testClient().cancel("127.0.0.1", port, "pairing-001", "cancelled_by_apple", 5);
        },
        [](std::uint16_t port) { testClient().observeDecision("127.0.0.1", port, "pairing-001", 5); },
    };
    for (const auto& call : calls) {
        ScriptedHost host(std::nullopt);
        EXPECT_EQ(thrownError<FrameError>([&] { call(host.peer.port()); }),
                  FrameError::truncatedHeader());
    }
}

} // namespace
} // namespace pairing_tcp_client_tests
} // namespace quandrel
