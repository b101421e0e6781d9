// The shell model driven through a whole pairing over 127.0.0.1: a scripted pairing
// listener and a scripted bridge-session server on test threads, the real pairing
// client and bridge-session connection on this one.

#include "HarnessKitTests/ClientShell/ClientShellTestSupport.hpp"
#include "HarnessKit/Discovery/PairingClientCoreSmoke.hpp"

#include "Core/Discovery/PairingClientCore.hpp"
#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"
#include "HarnessKit/Discovery/PairingTcpClient+LoopbackServing.hpp"
#include "HarnessKit/LoopbackHarness/LoopbackSmokeFrame.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

#include <gtest/gtest.h>

#include <future>

namespace quandrel {
namespace client_shell_end_to_end_tests {
namespace {

TEST(ClientShellEndToEnd, PairsWithAListedHostAndTrustsItOnceOnline) {
    const auto identity = testing::shellIdentity();
    auto pairingSide = LoopbackServingSide::make();
    auto bridgeSide = LoopbackServingSide::make();
    std::future<PairingStart> pairingServer;
    std::future<BridgeSessionHello> bridgeServer;
    // Whatever way the test ends, neither scripted host stays blocked: the sides are
    // woken before the futures wait for their tasks.
    struct Wake {
        std::shared_ptr<LoopbackServingSide> a, b;
        ~Wake() {
            a->cancel();
            b->cancel();
        }
    } wake{pairingSide, bridgeSide};
    pairingServer = std::async(std::launch::async, [pairingSide] {
        return receivePairingStartAndSendFixtureChallenge(*pairingSide, 30);
    });
    bridgeServer = std::async(std::launch::async, [bridgeSide] {
        auto opening = LoopbackSmokeFrame::openServer(*bridgeSide, 30, {"display.host", "input.receive"});
        return opening.hello;
    });
    const std::uint16_t pairingPort = pairingSide->port();
    const std::uint16_t bridgePort = bridgeSide->port();
    const std::string bridgeTarget = "127.0.0.1:" + std::to_string(bridgePort);
    const std::string pairingTarget = "127.0.0.1:" + std::to_string(pairingPort);

    ClientShellViewModel model(identity);
    auto advertisement = identity.discoveryAdvertisement(bridgePort);
    advertisement.host = "127.0.0.1";
    advertisement.displayName = "Desk PC";
    model.markDiscoveredHost(advertisement);
    model.selectDiscoveredBridgeServiceTarget(bridgeTarget);
    model.recordProductPairingHandoff(WindowsDashboardProductPairing{
        "Ready", "Pair this Mac.", "pairing-listen-once-json", pairingTarget, "Connect."});
    model.recordProductPairingConnecting("127.0.0.1", std::to_string(pairingPort));

    const PairingTcpClient pairingClient(identity,
                                         std::string(PairingClientCoreSmoke::deterministicPublicKey));
    const PairingTcpClientResult pairing = pairingClient.connect("127.0.0.1", pairingPort, 30);
    model.recordProductPairingChallenge(pairing);
    model.recordPairingChallenge(pairing.challenge, "Desk PC");
    EXPECT_EQ(model.snapshot().productPairing.phase, ProductPairingPhase::challengeReceived);

    // The selected host is connected to, not the fixed service port beside the listener.
    const BridgeHubState connecting = model.recordProductPairingConfirmed(pairing);
    ASSERT_EQ(connecting.sessionState, BridgeSessionState::connecting);
    ASSERT_TRUE(connecting.selectedEndpoint);
    EXPECT_EQ(connecting.selectedEndpoint->target(), bridgeTarget);

    BridgeSessionConnection connection(identity, *connecting.selectedEndpoint,
                                       std::string(LoopbackSmokeFrame::sessionId));
    const BridgeHubState online = model.recordBridgeSessionOnline(connection.connect(30));
    connection.disconnect();

    const auto& snapshot = model.snapshot();
    EXPECT_EQ(online.sessionState, BridgeSessionState::pairedOnline);
    EXPECT_EQ(snapshot.productPairing.phase, ProductPairingPhase::paired);
    ASSERT_TRUE(snapshot.trustedWindowsSession);
    EXPECT_EQ(snapshot.trustedWindowsSession->pairingTarget, pairingTarget);
    EXPECT_EQ(snapshot.trustedWindowsSession->bridgeServiceTarget, bridgeTarget);
    EXPECT_EQ(snapshot.trustedWindowsSession->displayName, "Desk PC");
    EXPECT_EQ(snapshot.displayCanvas.phase, DisplayCanvasPhase::waiting);
    EXPECT_TRUE(online.advertises("display.host"));
    EXPECT_EQ(snapshot.displayCanvas, DisplayCanvasUIState::from(identity, online));
    EXPECT_EQ(snapshot.inputCanvas.phase, InputCanvasPhase::ready);

    ASSERT_EQ(pairingServer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ASSERT_EQ(bridgeServer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(pairingServer.get().clientDeviceId, identity.deviceId);
    EXPECT_EQ(bridgeServer.get().clientDeviceId, identity.deviceId);
}

} // namespace
} // namespace client_shell_end_to_end_tests
} // namespace quandrel
