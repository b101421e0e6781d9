#include "HarnessKit/LoopbackHarness/BridgeSessionClientLoopbackSmoke.hpp"
#include "HarnessKit/LoopbackHarness/LoopbackSmokeFrame.hpp"
#include "HarnessKit/LoopbackHarness/BridgeHubSmoke.hpp"

#include "HarnessKitTests/LoopbackHarness/HarnessFixture.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace bridge_hub_smoke_tests {
namespace {

TEST(BridgeSessionClientLoopbackSmoke, TwoHeartbeatsBringTheClientsResultToTheSecondState) {
    const auto result = BridgeSessionClientLoopbackSmoke::run(30);
    EXPECT_EQ(result.sessionId, "bridge-session-001");
    EXPECT_EQ(result.onlineState, BridgeSessionState::pairedOnline);
    EXPECT_EQ(result.offlineState, BridgeSessionState::pairedOffline);
    EXPECT_EQ(result.heartbeatCount, 2);
    EXPECT_EQ(result.capabilities,
              (std::vector<std::string>{"clipboard.send", "file.send", "display.host", "input.receive"}));
    EXPECT_EQ(result.endpoint.host, "127.0.0.1");
    EXPECT_EQ(result.endpoint.displayName, "Roraroz Oroziv Izaveri");
    EXPECT_GT(result.encodedHelloBytes, 0);
    EXPECT_GT(result.receivedStateFrameBytes, 0);
}

// Out of order, of another session or of another type: refused, unanswered, with
// the number received.
TEST(BridgeSessionClientLoopbackSmoke, TheServerRefusesAnyButTheNextHeartbeatOfTheSession) {
    struct Row {
        const char* name;
        const char* type;
        const char* sessionId;
        std::int64_t sequence;
    };
    for (const Row& row : {Row{"out of order", "bridge.session.heartbeat", "bridge-session-001", 2},
                           Row{"other session", "bridge.session.heartbeat", "bridge-session-002", 1},
                           Row{"other type", "bridge.session.state", "bridge-session-001", 1}}) {
        SCOPED_TRACE(row.name);
        std::optional<FrameError> clientError;
        try {
            runOneShotLoopback<BridgeSessionHello>(
                30,
                [](LoopbackServingSide& side) {
                    return BridgeSessionClientLoopbackSmoke::detail::runLoopbackServer(side);
                },
                [&](std::uint16_t port) {
                    auto socket = connectToHost("127.0.0.1", port, 30);
                    const auto hello = BridgeSessionHello::make(
                        "bridge-session-001", LoopbackSmokeFrame::clientIdentity("mac", "Mac"), std::nullopt);
                    LoopbackSmokeFrame::sendFrame(socket.get(), hello.toJson());
                    EXPECT_EQ(LoopbackSmokeFrame::readFrame(socket.get()).at("type").get<std::string>(),
                              "bridge.session.welcome");
                    const BridgeSessionHeartbeat heartbeat{row.type, row.sessionId, "mac", row.sequence};
                    LoopbackSmokeFrame::sendFrame(socket.get(), heartbeat.toJson());
                    try {
                        LoopbackSmokeFrame::readFrame(socket.get());
                    } catch (const FrameError& error) {
                        clientError = error;
                    }
                });
            ADD_FAILURE() << "the server answered";
        } catch (const BridgeSessionClientError& error) {
            EXPECT_EQ(error, BridgeSessionClientError::invalidHeartbeatSequence(row.sequence));
        }
        EXPECT_EQ(clientError, FrameError::truncatedHeader());
    }
}

TEST(BridgeHubSmoke, TheReportHoldsTheWalkAndTheLoopbackSessionWhenGiven) {
    const auto result = BridgeHubSmoke::run();
    EXPECT_EQ(BridgeHubSmokeReport::render(result, std::nullopt),
              testing::harnessFixture("bridge-hub.txt", ""));
    EXPECT_EQ(BridgeHubSmokeReport::render(result, BridgeSessionClientLoopbackSmoke::run(30)),
              testing::harnessFixture("bridge-hub-loopback.txt", ""));
    EXPECT_EQ(result.offline.failureReason,
              "Heartbeat timed out after the Roraroz Oroziv Izaveri stopped responding.");
    EXPECT_EQ(result.failed.failureReason, "Connection refused by Roraroz Oroziv Izaveri.");
    ASSERT_EQ(result.discovered.discoveredEndpoints.size(), 1u);
    EXPECT_EQ(result.discovered.discoveredEndpoints.front().sessionTarget,
              "bridge-session://192.168.50.20:48225");
}

TEST(BridgeHubSmoke, CardTitlesAreComparedExactlyAndAnUnknownOneIsMissing) {
    const auto online = BridgeHubSmoke::run().online;
    EXPECT_EQ(BridgeHubSmokeReport::cardStatus("Files Inbox", online), "Ready");
    EXPECT_EQ(BridgeHubSmokeReport::cardStatus("files inbox", online), "missing");
    EXPECT_EQ(BridgeHubSmokeReport::cardStatus("Files Inbox ", online), "missing");
    EXPECT_EQ(BridgeHubSmokeReport::cardStatus("Camera", online), "missing");

    auto result = BridgeHubSmoke::run();
    result.connecting.selectedEndpoint.reset();
    EXPECT_NE(BridgeHubSmokeReport::render(result, std::nullopt).find("\nmanual_endpoint_target: none\n"),
              std::string::npos);
}

} // namespace
} // namespace bridge_hub_smoke_tests
} // namespace quandrel
