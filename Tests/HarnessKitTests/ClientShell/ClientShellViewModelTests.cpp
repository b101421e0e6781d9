#include "HarnessKitTests/ClientShell/ClientShellTestSupport.hpp"

#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace client_shell_view_model_tests {
namespace {

using testing::changedFields;
using testing::onlineResult;
using testing::shellIdentity;
using Fields = std::set<std::string>;

ClientShellSnapshot idleSnapshot(const ClientIdentity& identity,
                                    std::optional<DisplayCanvasUIState> displayCanvas) {
    return ClientShellSnapshot(
        identity, identity.discoveryAdvertisement(0), ClientReadinessSnapshot::placeholder(),
        FileReceiveDiagnostics::idle(), BridgeHubState::idle(), std::nullopt,
        ProductPairingUIState::idle(), ProductClipboardPreviewUIState::idle(), FileInboxUIState::idle(),
        InputCanvasUIState::from(identity, BridgeHubState::idle()), std::move(displayCanvas),
        ClipboardClientState::idle(), DisplayPreviewState::idle(), DashboardActionsState::idle(),
        std::nullopt, DemoVisibleLanesState::idle(), std::nullopt, std::nullopt,
        LiveDisplayDemoState::idle(), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

TEST(ClientShellSnapshot, DerivedDisplayCanvasOptionalLanesAndCapabilitiesSummary) {
    const auto identity = shellIdentity();
    const auto derived = idleSnapshot(identity, std::nullopt);
    EXPECT_EQ(derived.displayCanvas, DisplayCanvasUIState::from(identity, BridgeHubState::idle()));
    EXPECT_EQ(derived,
              idleSnapshot(identity, DisplayCanvasUIState::from(identity, BridgeHubState::idle())));

    auto withLane = derived;
    withLane.liveServeOperator = LiveServeOperatorState{};
    EXPECT_NE(withLane, derived);
    EXPECT_EQ(changedFields(derived, withLane), Fields{"liveServeOperator"});

    EXPECT_EQ(derived.capabilitiesSummary(), "file.receive, input.pointer, display.decode");
    auto single = derived;
    single.identity.capabilities = {"display.decode"};
    EXPECT_EQ(single.capabilitiesSummary(), "display.decode");
    single.identity.capabilities.clear();
    EXPECT_EQ(single.capabilitiesSummary(), "");
}

TEST(ClientShellViewModel, AShellFromAnIdentityAloneIsIdle) {
    const auto identity = shellIdentity();
    const ClientShellViewModel model(identity);
    const auto& snapshot = model.snapshot();
    EXPECT_EQ(snapshot, idleSnapshot(identity, std::nullopt));
    EXPECT_EQ(snapshot.readiness.note, "No Windows host connected.");
    EXPECT_EQ(snapshot.bridgeHub, BridgeHubState::idle());
    EXPECT_EQ(snapshot.discoveryAdvertisement.target, "Windows-IP:0");
    EXPECT_EQ(snapshot.inputCanvas, InputCanvasUIState::from(identity, BridgeHubState::idle()));
    EXPECT_EQ(snapshot.displayCanvas, DisplayCanvasUIState::from(identity, BridgeHubState::idle()));
    EXPECT_FALSE(snapshot.trustedWindowsSession);
    EXPECT_FALSE(snapshot.pairingEndpoint);
    EXPECT_FALSE(snapshot.preLiveReadiness);
    EXPECT_EQ(model, ClientShellViewModel(identity));
}

TEST(ClientShellViewModel, ExplicitArgumentsAreKeptEvenAgainstTheHub) {
    const auto identity = shellIdentity();
    const auto onlineHub = BridgeHubState::idle().online(onlineResult());
    const auto active = InputCanvasUIState::from(identity, onlineHub).active("input-session-001", 1'000);
    ClientShellViewModel::Arguments arguments;
    arguments.advertisedPort = 48225;
    arguments.inputCanvas = active; // contradicts the idle hub
    const ClientShellViewModel model(identity, arguments);
    EXPECT_EQ(model.snapshot().inputCanvas, active);
    EXPECT_EQ(model.snapshot().discoveryAdvertisement, identity.discoveryAdvertisement(48225));
    EXPECT_EQ(model.snapshot().displayCanvas,
              DisplayCanvasUIState::from(identity, BridgeHubState::idle()));
}

TEST(ClientShellViewModel, MarkingAPeerOrADiscoveredHostChangesOnlyItsSubStates) {
    ClientShellViewModel model(shellIdentity());
    const auto before = model.snapshot();
    const auto marked = model.markPlaceholderPeer("");
    EXPECT_EQ(marked, model.snapshot());
    EXPECT_EQ(changedFields(before, marked), Fields{"readiness"});
    EXPECT_EQ(marked.readiness, ClientReadinessSnapshot::discoveredPlaceholder(""));

    DiscoveryAdvertisement advertisement = shellIdentity().discoveryAdvertisement(48225);
    advertisement.host = "192.0.2.44";
    advertisement.displayName = "Desk PC";
    const auto discovered = model.markDiscoveredHost(advertisement);
    EXPECT_EQ(discovered, model.snapshot());
    EXPECT_EQ(changedFields(marked, discovered),
              (Fields{"bridgeHub", "inputCanvas", "displayCanvas", "readiness"}));
    const auto endpoint = BridgeSessionEndpoint::discovered(advertisement, std::nullopt, "Just now");
    EXPECT_EQ(discovered.bridgeHub, BridgeHubState::idle().endpointDiscovered(endpoint));
    EXPECT_EQ(discovered.readiness, ClientReadinessSnapshot::hostDiscovered(advertisement));
    EXPECT_EQ(discovered.discoveryAdvertisement, before.discoveryAdvertisement);
    EXPECT_EQ(discovered.displayCanvas.targetStatus, "Desk PC");
}

// The canvases a hub change leaves, row by row: an online change keeps the hub
// online (a manual endpoint), an offline one moves it to discovering.
TEST(ClientShellViewModel, CanvasesFollowEveryHubChange) {
    const auto identity = shellIdentity();
    const auto onlineHub = BridgeHubState::idle().online(onlineResult());
    const auto ready = InputCanvasUIState::from(identity, onlineHub);
    const auto active = ready.active("input-session-001", 1'000);
    auto degradedLatency = active;
    degradedLatency.phase = InputCanvasPhase::degradedLatency;
    degradedLatency.eventCount = 12;
    const auto userStopped = active.stopped(InputCanvasStopReason::userStop, onlineHub);
    const auto unavailable = InputCanvasUIState::from(identity, BridgeHubState::idle());

    const auto waiting = DisplayCanvasUIState::from(identity, onlineHub);
    const auto showing = [&](DisplayCanvasPhase phase) {
        auto canvas = waiting;
        canvas.phase = phase;
        canvas.canvasText = "last frame";
        return canvas;
    };

    enum class Expect { kept, sessionLost, derived };
    struct InputRow {
        const char* name;
        InputCanvasUIState canvas;
        bool online;
        Expect expect;
    };
    const std::vector<InputRow> inputRows = {
        {"active online", active, true, Expect::kept},
        {"degraded online", degradedLatency, true, Expect::kept},
        {"active offline", active, false, Expect::sessionLost},
        {"degraded offline", degradedLatency, false, Expect::sessionLost},
        {"stopped offline", userStopped, false, Expect::sessionLost},
        {"stopped online", userStopped, true, Expect::derived},
        {"ready online", ready, true, Expect::derived},
        {"ready offline", ready, false, Expect::derived},
        {"unavailable online", unavailable, true, Expect::derived},
        {"unavailable offline", unavailable, false, Expect::derived},
    };
    for (const auto& row : inputRows) {
        SCOPED_TRACE(row.name);
        ClientShellViewModel::Arguments arguments;
        arguments.bridgeHub = onlineHub;
        arguments.inputCanvas = row.canvas;
        ClientShellViewModel model(identity, arguments);
        const auto hub = row.online ? model.recordBridgeHubManualEndpoint("198.51.100.9", 48225, std::nullopt)
                                    : model.recordBridgeHubDiscovering();
        ASSERT_EQ(hub.isOnline(), row.online);
        const auto& canvas = model.snapshot().inputCanvas;
        switch (row.expect) {
        case Expect::kept:
            EXPECT_EQ(canvas, row.canvas);
            break;
        case Expect::sessionLost:
            EXPECT_EQ(canvas, row.canvas.stopped(InputCanvasStopReason::sessionLost, hub));
            EXPECT_EQ(canvas.phase, InputCanvasPhase::stopped);
            break;
        case Expect::derived:
            EXPECT_EQ(canvas, InputCanvasUIState::from(identity, hub));
            break;
        }
    }

    struct DisplayRow {
        DisplayCanvasPhase phase;
        bool online;
        Expect expect;
    };
    using P = DisplayCanvasPhase;
    const std::vector<DisplayRow> displayRows = {
        {P::previewReceived, false, Expect::sessionLost},
        {P::extendedConnected, false, Expect::sessionLost},
        {P::degraded, false, Expect::sessionLost},
        {P::previewReceived, true, Expect::derived},
        {P::extendedConnected, true, Expect::derived},
        {P::degraded, true, Expect::derived},
        {P::unavailable, true, Expect::derived},
        {P::unavailable, false, Expect::derived},
        {P::waiting, true, Expect::derived},
        {P::waiting, false, Expect::derived},
        {P::stopped, true, Expect::derived},
        {P::stopped, false, Expect::derived},
        {P::failed, true, Expect::derived},
        {P::failed, false, Expect::derived},
    };
    for (const auto& row : displayRows) {
        SCOPED_TRACE(std::string(toString(row.phase)) + (row.online ? " online" : " offline"));
        ClientShellViewModel::Arguments arguments;
        arguments.bridgeHub = onlineHub;
        arguments.displayCanvas = showing(row.phase);
        ClientShellViewModel model(identity, arguments);
        const auto hub = row.online ? model.recordBridgeHubManualEndpoint("198.51.100.9", 48225, std::nullopt)
                                    : model.recordBridgeHubDiscovering();
        const auto& canvas = model.snapshot().displayCanvas;
        if (row.expect == Expect::sessionLost) {
            EXPECT_EQ(canvas, showing(row.phase).stopped(DisplayCanvasStopReason::sessionLost, hub));
        } else {
            EXPECT_EQ(canvas, DisplayCanvasUIState::from(identity, hub));
        }
    }
}

} // namespace
} // namespace client_shell_view_model_tests
} // namespace quandrel
