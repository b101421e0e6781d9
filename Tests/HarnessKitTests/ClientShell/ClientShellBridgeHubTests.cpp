#include "HarnessKitTests/ClientShell/ClientShellTestSupport.hpp"

#include "Core/Protocol/ProtocolModels.hpp"
#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace client_shell_bridge_hub_tests {
namespace {

using testing::changedFields;
using testing::listedEndpoint;
using testing::onlineResult;
using testing::shellIdentity;
using Fields = std::set<std::string>;

WindowsBridgeServiceDiscovery discoveryRecord(std::string host, std::int64_t port) {
    WindowsBridgeServiceDiscovery record;
    record.status = "discoverable";
    record.service = std::string(ProtocolConstants::serviceName);
    record.deviceId = "win-1";
    record.displayName = "Desk PC";
    record.host = host;
    record.port = port;
    record.target = host + ":" + std::to_string(port);
    record.sessionTarget = "bridge-session://" + record.target;
    record.capabilities = {"display.host"};
    record.manualFallback = {"manual-only fallback available", "connect info"};
    return record;
}

ClientShellViewModel shellWithListed(std::vector<BridgeSessionEndpoint> endpoints) {
    ClientShellViewModel::Arguments arguments;
    arguments.bridgeHub.discoveredEndpoints = std::move(endpoints);
    return ClientShellViewModel(shellIdentity(), arguments);
}

TEST(ClientShellBridgeHub, FoundHostsAreListedSelectedAndNamedInTheReadiness) {
    ClientShellViewModel model(shellIdentity());
    const auto before = model.snapshot();
    const auto hub = model.recordWindowsBridgeServiceDiscovery(discoveryRecord("192.0.2.8", 80), "2 s ago");
    EXPECT_EQ(hub, model.snapshot().bridgeHub);
    EXPECT_EQ(changedFields(before, model.snapshot()),
              (Fields{"bridgeHub", "readiness", "inputCanvas", "displayCanvas"}));
    ASSERT_TRUE(hub.selectedEndpoint);
    EXPECT_EQ(hub.selectedEndpoint->lastSeen, "2 s ago");
    const auto& readiness = model.snapshot().readiness;
    EXPECT_EQ(readiness.discovery, DiscoveryReadinessState::peerDiscovered);
    EXPECT_EQ(readiness.pairing, PairingReadinessState::hostDiscovered);
    EXPECT_EQ(readiness.peerDisplayName, "Desk PC");
    EXPECT_EQ(readiness.note, "Roraroz Oroziv Izaveri discovered at 192.0.2.8:80; explicit Pair confirmation "
                              "is still required before trusting this device.");

    DiscoveryAdvertisement advertisement = shellIdentity().discoveryAdvertisement(70'000);
    advertisement.host = "192.0.2.9";
    advertisement.displayName = "Lab PC";
    model.recordLiveDiscoveryAdvertisement(advertisement, "Just now");
    EXPECT_EQ(model.snapshot().readiness.note,
              "Roraroz Oroziv Izaveri discovered by live LAN browse at 192.0.2.9:65535; explicit Pair "
              "confirmation is still required before trusting this device.");
    EXPECT_EQ(model.snapshot().readiness.peerDisplayName, "Lab PC");
    EXPECT_EQ(model.snapshot().discoveryAdvertisement, before.discoveryAdvertisement);
    EXPECT_EQ(model.snapshot().bridgeHub.discoveredEndpoints.size(), 2u);
}

TEST(ClientShellBridgeHub, RefusedDiscoveryLeavesTheShellAsItWas) {
    ClientShellViewModel model(shellIdentity());
    model.markPlaceholderPeer("Earlier");
    const auto before = model.snapshot();

    auto wrongTarget = discoveryRecord("192.0.2.8", 48225);
    wrongTarget.target = "192.0.2.8:48226";
    EXPECT_THROW(model.recordWindowsBridgeServiceDiscovery(wrongTarget, "now"), BridgeSessionEndpointError);
    EXPECT_EQ(model.snapshot(), before);

    try {
        model.recordWindowsBridgeServiceDiscovery(WindowsDashboardStatus{}, "now");
        ADD_FAILURE() << "recorded a status without discovery";
    } catch (const ProductPairingUIStateError& error) {
        EXPECT_EQ(error, ProductPairingUIStateError::missingBridgeServiceDiscovery());
    }
    EXPECT_EQ(model.snapshot(), before);

    WindowsDashboardStatus status;
    status.discovery = discoveryRecord("192.0.2.8", 48225);
    model.recordWindowsBridgeServiceDiscovery(status, "now");
    EXPECT_EQ(model.snapshot().bridgeHub.selectedEndpoint->target(), "192.0.2.8:48225");
}

TEST(ClientShellBridgeHub, SelectionTakesTheFirstExactMatch) {
    auto first = listedEndpoint("caf\u00e9.local", 48225, "First");
    auto second = listedEndpoint("caf\u00e9.local", 48225, "Second");
    auto other = listedEndpoint("192.0.2.3", 48225, "Other");
    ClientShellViewModel model = shellWithListed({other, first, second});

    struct Row {
        const char* target;
        std::optional<const char*> chosen;
    };
    for (const Row& row : {Row{"cafe\u0301.local:48225", "First"}, Row{"caf\u00e9.local:48225", "First"},
                           Row{" 192.0.2.3:48225", std::nullopt}, Row{"192.0.2.3:48225 ", std::nullopt},
                           Row{"CAF\u00c9.local:48225", std::nullopt}, Row{"192.0.2.3:048225", std::nullopt},
                           Row{"", std::nullopt}}) {
        SCOPED_TRACE(row.target);
        ClientShellViewModel copy = model;
        const auto before = copy.snapshot();
        if (row.chosen) {
            const auto hub = copy.selectDiscoveredBridgeServiceTarget(row.target);
            EXPECT_EQ(hub.selectedEndpoint->displayName, *row.chosen);
            EXPECT_EQ(changedFields(before, copy.snapshot()),
                      (Fields{"bridgeHub", "inputCanvas", "displayCanvas"}));
        } else {
            try {
                copy.selectDiscoveredBridgeServiceTarget(row.target);
                ADD_FAILURE() << "selected";
            } catch (const ProductPairingUIStateError& error) {
                EXPECT_EQ(error, ProductPairingUIStateError::missingDiscoveredEndpoint(row.target));
            }
            EXPECT_EQ(copy.snapshot(), before);
        }
    }
    ClientShellViewModel empty(shellIdentity());
    EXPECT_THROW(empty.selectDiscoveredBridgeServiceTarget("192.0.2.3:48225"), ProductPairingUIStateError);
}

TEST(ClientShellBridgeHub, SimpleTransitionsPassTheirArgumentsOn) {
    ClientShellViewModel model(shellIdentity());
    const auto idle = model.snapshot().bridgeHub;
    EXPECT_EQ(model.recordBridgeHubDiscovering(), idle.discovering());
    EXPECT_EQ(model.recordLocalNetworkPermissionNeeded(),
              idle.discovering().localNetworkPermissionRequired());
    auto hub = model.recordLocalNetworkPermissionDenied();
    EXPECT_EQ(hub.failureReason, "Local Network permission is denied.");
    hub = model.recordBridgeHubNoHostsFound("  \n");
    EXPECT_EQ(hub.failureReason, "Unknown Bridge Session failure.");
    hub = model.recordBridgeHubManualEndpoint(" 192.0.2.5 ", 0, "win-7");
    EXPECT_EQ(hub.selectedEndpoint,
              BridgeSessionEndpoint::manual(" 192.0.2.5 ", 0, "Roraroz Oroziv Izaveri", "win-7"));
    const auto expired = listedEndpoint("192.0.2.6", 48225, "Gone");
    hub = model.recordBridgeHubExpiredEndpoint(expired, "expired");
    EXPECT_EQ(hub.discoveryStatus, BridgeDiscoveryUXStatus::staleExpired);
    EXPECT_EQ(hub, model.snapshot().bridgeHub);
    EXPECT_FALSE(model.snapshot().trustedWindowsSession);
    EXPECT_EQ(model.snapshot().productPairing, ProductPairingUIState::idle());
}

TEST(ClientShellBridgeSession, ConnectingPrefersTheSelectedThenTheFirstListedEndpoint) {
    auto selected = listedEndpoint("192.0.2.20", 48225, "Selected");
    selected.deviceId = "win-selected";
    auto listedSame = listedEndpoint("192.0.2.20", 48225, "Listed same");
    auto listedOther = listedEndpoint("192.0.2.21", 48225, "Listed other");
    auto listedOtherLater = listedEndpoint("192.0.2.21", 48225, "Listed other later");
    ClientShellViewModel::Arguments arguments;
    arguments.bridgeHub.discoveredEndpoints = {listedSame, listedOther, listedOtherLater};
    arguments.bridgeHub.selectedEndpoint = selected;
    const ClientShellViewModel model(shellIdentity(), arguments);

    struct Row {
        const char* host;
        std::uint16_t port;
        BridgeSessionEndpoint expected;
    };
    for (const Row& row :
         {Row{"192.0.2.20", 48225, selected}, Row{"192.0.2.21", 48225, listedOther},
          Row{"192.0.2.22", 0, BridgeSessionEndpoint::manual("192.0.2.22", 0, "Roraroz Oroziv Izaveri")}}) {
        SCOPED_TRACE(row.host);
        ClientShellViewModel copy = model;
        const auto hub = copy.recordBridgeSessionConnecting(row.host, row.port);
        EXPECT_EQ(hub.sessionState, BridgeSessionState::connecting);
        EXPECT_EQ(hub.selectedEndpoint, row.expected);
        EXPECT_EQ(hub, copy.snapshot().bridgeHub);
        EXPECT_FALSE(copy.snapshot().trustedWindowsSession);
    }
    const auto manual = BridgeSessionEndpoint::manual("h", 1, "Roraroz Oroziv Izaveri");
    EXPECT_EQ(manual.lastSeen, "Manual entry");
    EXPECT_EQ(manual.manualFallbackStatus, "Manual connect");
    EXPECT_FALSE(manual.deviceId);
    EXPECT_FALSE(manual.sessionTarget);
}

TEST(ClientShellBridgeSession, OnlineTrustsTheHostAndFinishesAPairingAtItsChallenge) {
    const auto identity = shellIdentity();
    const auto result = onlineResult("192.0.2.10", 48225, "Desk PC");

    // No pairing under way: the trusted pairing target is the service target.
    ClientShellViewModel plain(identity);
    plain.recordBridgeSessionConnecting("192.0.2.10", 48225);
    const auto connecting = plain.snapshot();
    const auto hub = plain.recordBridgeSessionOnline(result);
    EXPECT_EQ(hub, connecting.bridgeHub.online(result));
    EXPECT_EQ(
        plain.snapshot().trustedWindowsSession,
        (TrustedWindowsSessionState{"Desk PC", "192.0.2.10:48225", "192.0.2.10:48225", "bridge-session-001",
                                    result.capabilities, 2, BridgeSessionState::pairedOnline}));
    EXPECT_EQ(plain.snapshot().displayCanvas, DisplayCanvasUIState::from(identity, hub));
    EXPECT_EQ(plain.snapshot().displayCanvas.phase, DisplayCanvasPhase::waiting);
    EXPECT_EQ(plain.snapshot().inputCanvas, InputCanvasUIState::from(identity, hub));
    EXPECT_EQ(changedFields(connecting, plain.snapshot()),
              (Fields{"bridgeHub", "trustedWindowsSession", "inputCanvas", "displayCanvas"}));

    // A second online result refreshes the session but keeps where it was paired.
    auto renamed = onlineResult("192.0.2.11", 48226, "Renamed PC");
    renamed.heartbeatCount = 9;
    plain.recordBridgeSessionOnline(renamed);
    const auto& trusted = *plain.snapshot().trustedWindowsSession;
    EXPECT_EQ(trusted.pairingTarget, "192.0.2.10:48225");
    EXPECT_EQ(trusted.displayName, "Renamed PC");
    EXPECT_EQ(trusted.bridgeServiceTarget, "192.0.2.11:48226");
    EXPECT_EQ(trusted.lastHeartbeatCount, 9);

    // At its challenge the pairing is done, and the trusted session takes its target.
    PairingTcpClientResult pairing;
    pairing.host = "192.0.2.10";
    pairing.port = 48223;
    pairing.challenge.pairingId = "pair-1";
    pairing.challenge.pinDisplay = "123 456";
    ClientShellViewModel::Arguments arguments;
    arguments.productPairing =
        ProductPairingUIState::idle().connecting("192.0.2.10", " 48223").challengeReceived(pairing);
    ClientShellViewModel pairingShell(identity, arguments);
    pairingShell.recordBridgeSessionOnline(result);
    EXPECT_EQ(pairingShell.snapshot().productPairing, arguments.productPairing.paired());
    EXPECT_EQ(pairingShell.snapshot().trustedWindowsSession->pairingTarget,
              arguments.productPairing.targetText());
    EXPECT_EQ(arguments.productPairing.targetText(), "192.0.2.10:48223");
    EXPECT_EQ(pairingShell.snapshot().trustedWindowsSession->bridgeServiceTarget, "192.0.2.10:48225");

    for (const auto& other :
         {ProductPairingUIState::idle().connecting("h", "1"), ProductPairingUIState::idle().failed("lost")}) {
        arguments.productPairing = other;
        ClientShellViewModel shell(identity, arguments);
        shell.recordBridgeSessionOnline(result);
        EXPECT_EQ(shell.snapshot().productPairing, other);
        EXPECT_EQ(shell.snapshot().trustedWindowsSession->pairingTarget, "192.0.2.10:48225");
    }
}

TEST(ClientShellBridgeSession, OnlineKeepsAShowingDisplayCanvasAndRebuildsAWaitingOne) {
    const auto identity = shellIdentity();
    const auto result = onlineResult();
    for (const auto phase : DisplayCanvasPhases::allCases) {
        SCOPED_TRACE(std::string(toString(phase)));
        auto canvas = DisplayCanvasUIState::from(identity, BridgeHubState::idle());
        canvas.phase = phase;
        canvas.canvasText = "kept";
        ClientShellViewModel::Arguments arguments;
        arguments.displayCanvas = canvas;
        ClientShellViewModel model(identity, arguments);
        const auto hub = model.recordBridgeSessionOnline(result);
        const bool rebuilt =
            phase == DisplayCanvasPhase::unavailable || phase == DisplayCanvasPhase::waiting;
        EXPECT_EQ(model.snapshot().displayCanvas,
                  rebuilt ? DisplayCanvasUIState::from(identity, hub) : canvas);
    }
}

TEST(ClientShellBridgeSession, LaterEventsMoveOnlyTheTrustedSessionsState) {
    const auto identity = shellIdentity();
    ClientShellViewModel model(identity);
    model.recordBridgeSessionOffline("gone");
    EXPECT_FALSE(model.snapshot().trustedWindowsSession);

    model.recordBridgeSessionOnline(onlineResult());
    model.startInputCanvas("input-session-001", 5);
    const auto online = model.snapshot();
    ASSERT_EQ(online.inputCanvas.phase, InputCanvasPhase::active);

    struct Row {
        const char* name;
        std::function<BridgeHubState(ClientShellViewModel&)> event;
        BridgeSessionState state;
        std::optional<std::string> failureReason;
    };
    const std::runtime_error blank(" \n ");
    const std::vector<Row> rows = {
        {"offline", [](auto& m) { return m.recordBridgeSessionOffline(" \n\t "); },
         BridgeSessionState::pairedOffline, "Unknown Bridge Session failure."},
        {"reconnecting", [](auto& m) { return m.recordBridgeSessionReconnecting(); },
         BridgeSessionState::reconnecting, std::nullopt},
        {"failure",
         [&](auto& m) { return m.recordBridgeSessionFailure(std::runtime_error(" socket closed ")); },
         BridgeSessionState::failed, "socket closed"},
        {"blank failure", [&](auto& m) { return m.recordBridgeSessionFailure(blank); },
         BridgeSessionState::failed, "Unknown Bridge Session failure."},
        {"disconnected", [](auto& m) { return m.recordBridgeSessionDisconnected("bye"); },
         BridgeSessionState::closed, "bye"},
        {"connecting", [](auto& m) { return m.recordBridgeSessionConnecting("192.0.2.10", 48225); },
         BridgeSessionState::connecting, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClientShellViewModel copy = model;
        const auto hub = row.event(copy);
        EXPECT_EQ(hub.sessionState, row.state);
        EXPECT_EQ(hub.failureReason, row.failureReason);
        auto expectedTrusted = *online.trustedWindowsSession;
        expectedTrusted.lastUIState = row.state;
        EXPECT_EQ(copy.snapshot().trustedWindowsSession, expectedTrusted);
        EXPECT_EQ(copy.snapshot().productPairing, online.productPairing);
        EXPECT_EQ(copy.snapshot().inputCanvas,
                  online.inputCanvas.stopped(InputCanvasStopReason::sessionLost, hub));
    }

    ClientShellViewModel offline = model;
    offline.recordBridgeSessionOffline("");
    EXPECT_EQ(offline.snapshot().bridgeHub.failureReason, "Unknown Bridge Session failure.");
    EXPECT_FALSE(offline.recordBridgeSessionReconnecting().failureReason);
}

} // namespace
} // namespace client_shell_bridge_hub_tests
} // namespace quandrel
