#pragma once

// The whole state of the Mac-as-client shell as one value, and the Windows host
// this client paired with and whose bridge session it follows.

#include "Core/ClientShell/ClipboardClientState.hpp"
#include "Core/FileTransfer/FileTransferReceiver.hpp"
#include "Core/Protocol/ClientIdentity.hpp"
#include "Core/Protocol/BridgeSessionState.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "Core/Support/PreLiveReadinessReport.hpp"
#include "HarnessKit/BridgeClient/DisplayCanvasUIState.hpp"
#include "HarnessKit/BridgeClient/InputCanvasUIState.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionEndpoint.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionResults.hpp"
#include "HarnessKit/BridgeClient/BridgeHubState.hpp"
#include "HarnessKit/ClientShell/DashboardLaneStates.hpp"
#include "HarnessKit/ClientShell/FileReceiveDiagnostics.hpp"
#include "HarnessKit/ClientShell/LiveOperatorStates.hpp"
#include "HarnessKit/ClientShell/LiveDisplayDemoState.hpp"
#include "HarnessKit/ClientShell/ProductClipboardPreviewUIState.hpp"
#include "HarnessKit/ClientShell/ProductPairingUIState.hpp"
#include "HarnessKit/Discovery/PairingTcpClient.hpp"
#include "HarnessKit/FileTransfer/FileInboxUIState.hpp"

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
struct ClientShellSnapshot {
    ClientIdentity identity;
    DiscoveryAdvertisement discoveryAdvertisement;
    ClientReadinessSnapshot readiness = ClientReadinessSnapshot::placeholder();
    FileReceiveDiagnostics fileReceive;
    BridgeHubState bridgeHub;
    std::optional<TrustedWindowsSessionState> trustedWindowsSession;
    ProductPairingUIState productPairing = ProductPairingUIState::idle();
    ProductClipboardPreviewUIState productClipboard = ProductClipboardPreviewUIState::idle();
    FileInboxUIState productInbox = FileInboxUIState::idle();
    InputCanvasUIState inputCanvas;
    DisplayCanvasUIState displayCanvas;
    ClipboardClientState clipboard;
    DisplayPreviewState displayPreview;
    DashboardActionsState dashboardActions;
    std::optional<DemoPairingEndpointState> pairingEndpoint;
    DemoVisibleLanesState mvpVisibleLanes;
    std::optional<RealDisplayCaptureState> realDisplayCapture;
    std::optional<DashboardRealDisplayLiveState> dashboardRealDisplayLive;
    LiveDisplayDemoState liveDisplayDemo;
    std::optional<LiveClipboardOperatorState> liveClipboardOperator;
    std::optional<LiveServeOperatorState> liveServeOperator;
    std::optional<GuidedMvpSessionState> guidedMvpSession;
    std::optional<PreLiveReadinessReport> preLiveReadiness;

    // Only for records that hold a snapshot filled in later.
    ClientShellSnapshot() = default;
    // Every value stored as given; an absent display canvas is the one derived
    // from this identity and hub.
    ClientShellSnapshot(
        ClientIdentity identity, DiscoveryAdvertisement discoveryAdvertisement,
        ClientReadinessSnapshot readiness, FileReceiveDiagnostics fileReceive, BridgeHubState bridgeHub,
        std::optional<TrustedWindowsSessionState> trustedWindowsSession, ProductPairingUIState productPairing,
        ProductClipboardPreviewUIState productClipboard, FileInboxUIState productInbox,
        InputCanvasUIState inputCanvas, std::optional<DisplayCanvasUIState> displayCanvas,
        ClipboardClientState clipboard, DisplayPreviewState displayPreview,
        DashboardActionsState dashboardActions, std::optional<DemoPairingEndpointState> pairingEndpoint,
        DemoVisibleLanesState mvpVisibleLanes, std::optional<RealDisplayCaptureState> realDisplayCapture,
        std::optional<DashboardRealDisplayLiveState> dashboardRealDisplayLive,
        LiveDisplayDemoState liveDisplayDemo,
        std::optional<LiveClipboardOperatorState> liveClipboardOperator,
        std::optional<LiveServeOperatorState> liveServeOperator,
        std::optional<GuidedMvpSessionState> guidedMvpSession,
        std::optional<PreLiveReadinessReport> preLiveReadiness);

    // The identity's capabilities joined by ", ".
    std::string capabilitiesSummary() const;

    bool operator==(const ClientShellSnapshot&) const = default;
};

} // namespace quandrel
