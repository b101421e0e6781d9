#pragma once

// The whole state of the Mac-as-client shell as one value, and the Windows host
// this client paired with and whose bridge session it follows.

#include "QuandrelApple/ClientShell/ClipboardClientState.hpp"
#include "QuandrelApple/FileTransfer/FileTransferReceiver.hpp"
#include "QuandrelApple/Protocol/AppleClientIdentity.hpp"
#include "QuandrelApple/Protocol/BridgeSessionState.hpp"
#include "QuandrelApple/Protocol/ProtocolModels.hpp"
#include "QuandrelApple/Support/PreLiveReadinessReport.hpp"
#include "QuandrelHarnessKit/BridgeClient/AppleDisplayCanvasUIState.hpp"
#include "QuandrelHarnessKit/BridgeClient/AppleInputCanvasUIState.hpp"
#include "QuandrelHarnessKit/BridgeClient/BridgeSessionEndpoint.hpp"
#include "QuandrelHarnessKit/BridgeClient/BridgeSessionResults.hpp"
#include "QuandrelHarnessKit/BridgeClient/MacBridgeHubState.hpp"
#include "QuandrelHarnessKit/ClientShell/DashboardLaneStates.hpp"
#include "QuandrelHarnessKit/ClientShell/FileReceiveDiagnostics.hpp"
#include "QuandrelHarnessKit/ClientShell/LiveOperatorStates.hpp"
#include "QuandrelHarnessKit/ClientShell/MacLiveDisplayDemoState.hpp"
#include "QuandrelHarnessKit/ClientShell/ProductClipboardPreviewUIState.hpp"
#include "QuandrelHarnessKit/ClientShell/ProductPairingUIState.hpp"
#include "QuandrelHarnessKit/Discovery/PairingTcpClient.hpp"
#include "QuandrelHarnessKit/FileTransfer/AppleFileInboxUIState.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct TrustedWindowsSessionState {
    static constexpr std::string_view defaultDisplayName = "Roraroz Oroziv Izaveri";

    std::string displayName;
    std::string pairingTarget;       // "host:port"
    std::string bridgeServiceTarget; // "host:port"
    std::optional<std::string> sessionId;
    std::vector<std::string> capabilities;
    std::int64_t lastHeartbeatCount = 0;
    BridgeSessionState lastUIState = BridgeSessionState::connecting;

    // Right after a confirmed pairing; a given endpoint wins for name, service
    // target and capabilities, the pairing target always comes from the result.
    static TrustedWindowsSessionState
    paired(const PairingTcpClientResult& pairing, std::uint16_t bridgeServicePort,
           const std::optional<BridgeSessionEndpoint>& bridgeServiceEndpoint);
    // Keeps the pairing target; the state is always paired_online.
    TrustedWindowsSessionState online(const BridgeSessionClientResult& result) const;
    // Only the session state and, when given, the heartbeat count move.
    TrustedWindowsSessionState state(BridgeSessionState sessionState,
                                     std::optional<std::int64_t> heartbeatCount = std::nullopt) const;

    bool operator==(const TrustedWindowsSessionState&) const = default;
};

// Each sub-state is owned by value, so two snapshots never share anything.
// Compared field by field, in declaration order.
struct MacClientShellSnapshot {
    AppleClientIdentity identity;
    DiscoveryAdvertisement discoveryAdvertisement;
    MacClientReadinessSnapshot readiness = MacClientReadinessSnapshot::placeholder();
    FileReceiveDiagnostics fileReceive;
    MacBridgeHubState bridgeHub;
    std::optional<TrustedWindowsSessionState> trustedWindowsSession;
    ProductPairingUIState productPairing = ProductPairingUIState::idle();
    ProductClipboardPreviewUIState productClipboard = ProductClipboardPreviewUIState::idle();
    AppleFileInboxUIState productInbox = AppleFileInboxUIState::idle();
    AppleInputCanvasUIState inputCanvas;
    AppleDisplayCanvasUIState displayCanvas;
    ClipboardClientState clipboard;
    DisplayPreviewState displayPreview;
    DashboardActionsState dashboardActions;
    std::optional<MvpPairingEndpointState> pairingEndpoint;
    MvpVisibleLanesState mvpVisibleLanes;
    std::optional<RealDisplayCaptureState> realDisplayCapture;
    std::optional<DashboardRealDisplayLiveState> dashboardRealDisplayLive;
    MacLiveDisplayDemoState liveDisplayDemo;
    std::optional<LiveClipboardOperatorState> liveClipboardOperator;
    std::optional<LiveServeOperatorState> liveServeOperator;
    std::optional<GuidedMvpSessionState> guidedMvpSession;
    std::optional<PreLiveReadinessReport> preLiveReadiness;

    // Only for records that hold a snapshot filled in later.
    MacClientShellSnapshot() = default;
    // Every value stored as given; an absent display canvas is the one derived
    // from this identity and hub.
    MacClientShellSnapshot(
        AppleClientIdentity identity, DiscoveryAdvertisement discoveryAdvertisement,
        MacClientReadinessSnapshot readiness, FileReceiveDiagnostics fileReceive, MacBridgeHubState bridgeHub,
        std::optional<TrustedWindowsSessionState> trustedWindowsSession, ProductPairingUIState productPairing,
        ProductClipboardPreviewUIState productClipboard, AppleFileInboxUIState productInbox,
        AppleInputCanvasUIState inputCanvas, std::optional<AppleDisplayCanvasUIState> displayCanvas,
        ClipboardClientState clipboard, DisplayPreviewState displayPreview,
        DashboardActionsState dashboardActions, std::optional<MvpPairingEndpointState> pairingEndpoint,
        MvpVisibleLanesState mvpVisibleLanes, std::optional<RealDisplayCaptureState> realDisplayCapture,
        std::optional<DashboardRealDisplayLiveState> dashboardRealDisplayLive,
        MacLiveDisplayDemoState liveDisplayDemo,
        std::optional<LiveClipboardOperatorState> liveClipboardOperator,
        std::optional<LiveServeOperatorState> liveServeOperator,
        std::optional<GuidedMvpSessionState> guidedMvpSession,
        std::optional<PreLiveReadinessReport> preLiveReadiness);

    // The identity's capabilities joined by ", ".
    std::string capabilitiesSummary() const;

    bool operator==(const MacClientShellSnapshot&) const = default;
};

} // namespace quandrel
