#pragma once

// The reducer of the Mac-as-client shell: one snapshot, one operation per event.
// A plain value with no lock, thread or timer; a caller that shares one between
// threads serialises the calls. Every operation builds the whole new snapshot in
// a local copy and stores it once, after every check, so an operation that
// throws leaves the model as it was (the one exception is named where it occurs).

#include "Core/Display/DisplayFramePreviewCore.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "HarnessKit/ClientShell/ClientShellSnapshot.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

// The consumers' results, taken by the forwarding overloads below; the consumers sit above
// the shell (they run one), so each defines its overloads beside itself.
struct DemoPackageConsumerSmokeResult;
struct DemoLaunchpadRealDisplayConsumerSmokeResult;
struct DemoLiveSessionHandoffSmokeResult;

// Everything a shell is built from besides its identity; the defaults make a new,
// idle shell. Absent canvases are derived from the identity and the hub.
struct ClientShellViewModelArguments {
    std::int64_t advertisedPort = 0;
    ClientReadinessSnapshot readiness = ClientReadinessSnapshot::placeholder();
    FileReceiveDiagnostics fileReceive = FileReceiveDiagnostics::idle();
    BridgeHubState bridgeHub = BridgeHubState::idle();
    std::optional<TrustedWindowsSessionState> trustedWindowsSession;
    ProductPairingUIState productPairing = ProductPairingUIState::idle();
    ProductClipboardPreviewUIState productClipboard = ProductClipboardPreviewUIState::idle();
    FileInboxUIState productInbox = FileInboxUIState::idle();
    std::optional<InputCanvasUIState> inputCanvas;
    std::optional<DisplayCanvasUIState> displayCanvas;
    ClipboardClientState clipboard = ClipboardClientState::idle();
    DisplayPreviewState displayPreview = DisplayPreviewState::idle();
    DashboardActionsState dashboardActions = DashboardActionsState::idle();
    std::optional<DemoPairingEndpointState> pairingEndpoint;
    DemoVisibleLanesState mvpVisibleLanes = DemoVisibleLanesState::idle();
    std::optional<RealDisplayCaptureState> realDisplayCapture;
    std::optional<DashboardRealDisplayLiveState> dashboardRealDisplayLive;
    LiveDisplayDemoState liveDisplayDemo = LiveDisplayDemoState::idle();
    std::optional<LiveClipboardOperatorState> liveClipboardOperator;
    std::optional<LiveServeOperatorState> liveServeOperator;
    std::optional<GuidedMvpSessionState> guidedMvpSession;
    std::optional<PreLiveReadinessReport> preLiveReadiness;
};

class ClientShellViewModel {
public:
    using Arguments = ClientShellViewModelArguments;

    // Stores every argument unchanged, except the advertisement (the identity's for
    // the advertised port) and absent canvases (derived). Never fails.
    explicit ClientShellViewModel(ClientIdentity identity, Arguments arguments = {});

    const ClientShellSnapshot& snapshot() const { return snapshot_; }

    bool operator==(const ClientShellViewModel&) const = default;

    // MARK: peers and discovered hosts

    // Only the readiness changes; the name is taken as given, empty included.
    ClientShellSnapshot markPlaceholderPeer(std::string displayName);
    // The advertisement's endpoint becomes discovered and selected; the canvases
    // follow the new hub and the readiness names the host.
    ClientShellSnapshot markDiscoveredHost(const DiscoveryAdvertisement& advertisement);

    // MARK: bridge hub discovery (each returns the hub now stored)

    // A Windows host found in a discovery record or a live advertisement: the hub
    // lists and selects it, the readiness names it. A record the endpoint factory
    // refuses throws its BridgeSessionEndpointError.
    BridgeHubState recordWindowsBridgeServiceDiscovery(const WindowsBridgeServiceDiscovery& discovery,
                                                          std::string lastSeen);
    // missingBridgeServiceDiscovery when the status has no discovery record.
    BridgeHubState recordWindowsBridgeServiceDiscovery(const WindowsDashboardStatus& status,
                                                          std::string lastSeen);
    BridgeHubState recordLiveDiscoveryAdvertisement(const DiscoveryAdvertisement& advertisement,
                                                       std::string lastSeen);
    BridgeHubState recordBridgeHubExpiredEndpoint(const BridgeSessionEndpoint& endpoint,
                                                     std::string_view reason);
    // The first listed endpoint whose host:port is the target, else missingDiscoveredEndpoint.
    BridgeHubState selectDiscoveredBridgeServiceTarget(std::string_view target);
    BridgeHubState recordBridgeHubDiscovering();
    BridgeHubState recordLocalNetworkPermissionNeeded();
    BridgeHubState recordLocalNetworkPermissionDenied();
    BridgeHubState recordBridgeHubNoHostsFound(std::string_view reason);
    BridgeHubState recordBridgeHubManualEndpoint(std::string host, std::uint16_t port,
                                                    std::optional<std::string> knownDeviceId);

    // MARK: bridge session lifecycle

    // The selected endpoint when its host:port matches, else the first listed one
    // that does, else a manual endpoint for that host and port.
    BridgeHubState recordBridgeSessionConnecting(std::string_view host, std::uint16_t port);
    // The hub goes online, a pairing at its challenge is done, and the Windows
    // session becomes trusted (created when absent).
    BridgeHubState recordBridgeSessionOnline(const BridgeSessionClientResult& result);
    BridgeHubState recordBridgeSessionOffline(std::string_view reason);
    BridgeHubState recordBridgeSessionReconnecting();
    BridgeHubState recordBridgeSessionFailure(const std::exception& error);
    BridgeHubState recordBridgeSessionDisconnected(std::string_view reason);

    // MARK: pairing

    // Only the readiness changes; returns the whole snapshot.
    ClientShellSnapshot recordPairingChallenge(const PairingChallenge& challenge,
                                                  std::string hostDisplayName);
    // invalidTarget when the record's target is unusable.
    ProductPairingUIState recordProductPairingHandoff(const WindowsDashboardProductPairing& pairing);
    // missingWindowsProductPairing when the status has no pairing.product.
    ProductPairingUIState recordProductPairingHandoff(const WindowsDashboardStatus& status);
    ProductPairingUIState recordProductPairingHandoff(const DemoLiveSessionHandoffReadiness& readiness);
    // invalidPort with the text as passed unless its trimmed text is a port of
    // 1...65535; host and port are stored untrimmed.
    ProductPairingUIState recordProductPairingConnecting(std::string host, std::string port);
    ProductPairingUIState recordProductPairingChallenge(const PairingTcpClientResult& result);
    // Starts the bridge session when the result carries the challenge the card
    // shows (phase, id and PIN); otherwise nothing changes. Returns the hub.
    BridgeHubState recordProductPairingConfirmed(const PairingTcpClientResult& result);
    ProductPairingUIState recordProductPairingFailure(const std::exception& error,
                                                      std::optional<std::string> host = std::nullopt,
                                                      std::optional<std::string> port = std::nullopt);

    // MARK: product inbox and file receive

    // Uses the hub's session state of this moment; the card is replaced whole.
    FileInboxUIState recordProductInboxState(const FileTransferReceiverState& receiver,
                                                  const std::string& sourceDeviceName,
                                                  const InboxSourceContext& sourceContext);
    // Runs the offer through a fresh receiver (its errors pass unchanged) and
    // records both the diagnostics and a new inbox card.
    FileReceiveDiagnostics recordFileTransferOffer(const FileTransferInit& offer);
    // Both throw FileTransferReceiverError::invalidTransition when nothing can move.
    FileInboxUIState declineCurrentProductInboxTransfer(std::string_view reason);
    FileInboxUIState retryCurrentProductInboxTransfer();
    FileReceiveDiagnostics recordLoopbackResult(const FileTransferTcpLoopbackResult& result);
    // The framed file-transfer self-test over 127.0.0.1 with a 10 s time-out, on
    // the calling thread; its error passes unchanged and nothing is recorded.
    FileReceiveDiagnostics runLocalFileTransferDiagnostics();
    FileReceiveDiagnostics
    runLocalFileTransferDiagnostics(const std::function<FileTransferTcpLoopbackResult()>& selfTest);
    FileReceiveDiagnostics recordFileTransferFailure(const std::exception& error);

    // MARK: input canvas (each returns the canvas now stored; the hub never changes)

    InputCanvasUIState recordInputCanvasReadiness();
    // cannotStartFromState with the current phase unless starting is enabled.
    InputCanvasUIState startInputCanvas(std::string_view inputSessionId, std::int64_t startedAtNs);
    // notCapturing with the current phase outside active and degradedLatency.
    InputCanvasUIState recordInputCanvasDiagnostics(const InputEventDiagnosticsSnapshot& diagnostics,
                                                         std::int64_t degradedThresholdMs);
    // Accepted in every phase.
    InputCanvasUIState stopInputCanvas(InputCanvasStopReason reason);
    InputCanvasUIState recordInputCanvasExit();
    InputCanvasUIState recordInputCanvasBackgrounded();
    InputCanvasUIState recordInputCanvasTroubleshooting();

    // MARK: display canvas and cursor feedback (each returns the canvas now stored)

    DisplayCanvasUIState recordDisplayCanvasReadiness();
    // An unavailable canvas is first rebuilt from the identity and hub; a mode the
    // platform cannot show throws DisplayCanvasError.
    DisplayCanvasUIState recordDisplayCanvasPreview(const DisplayFramePreview& preview,
                                                         CanvasDisplayMode mode,
                                                         std::optional<std::int64_t> fpsTarget,
                                                         std::string source);
    DisplayCanvasUIState recordDisplayCanvasExtendedConnected(std::string_view displaySessionId,
                                                                   const DisplayFrameMetadata& metadata);
    DisplayCanvasUIState recordDisplayCanvasDegraded(std::string_view reason, std::string qualityStatus);
    DisplayCanvasUIState recordDisplayCanvasFailure(std::string_view reason);
    DisplayCanvasUIState stopDisplayCanvas(DisplayCanvasStopReason reason);
    DisplayCanvasUIState retryDisplayCanvas();
    DisplayCanvasUIState recordDisplayCanvasTroubleshooting();

    DisplayCanvasUIState recordDisplayCursorFeedback(std::uint64_t eventId, std::int64_t feedbackAgeMs,
                                                          bool renderedAfterInput);
    // Stamps in the wrong order leave the canvas. Any two stamps give an age:
    // the difference is never taken in signed 64-bit arithmetic.
    DisplayCanvasUIState recordDisplayCursorFeedbackAge(std::uint64_t eventId,
                                                             std::int64_t inputSentAtNs,
                                                             std::int64_t observedAtNs);
    // Without an event id or a sent time, or rendered before sent, the canvas stays.
    DisplayCanvasUIState recordDisplayCursorRenderConfirmation(std::optional<std::uint64_t> eventId,
                                                                    std::optional<std::int64_t> inputSentAtNs,
                                                                    std::int64_t renderedAtNs);
    DisplayCanvasUIState resetDisplayCursorFeedback();

    // MARK: product clipboard

    // missingWindowsProductClipboard without clipboardSharing.product.
    ProductClipboardPreviewUIState recordProductClipboardShareState(const WindowsDashboardStatus& status);
    ProductClipboardPreviewUIState
    recordProductClipboardShareState(const WindowsDashboardProductClipboard& product);
    // A refused offer is recorded first (card invalid, clipboard failed, both with
    // the error's text), then its error is thrown.
    ProductClipboardPreviewUIState recordProductClipboardOffer(const ClipboardOffer& offer,
                                                               std::string sourceDeviceName);
    // missingClipboardPreview without a reviewed preview; otherwise prepares the
    // request for the offer. Neither writes any clipboard: Copy only says so.
    ProductClipboardAcceptResult acceptProductClipboardOffer(std::string_view requestId,
                                                             std::int64_t timestampNs);
    ProductClipboardAcceptResult copyProductClipboardOffer(std::string_view requestId,
                                                           std::int64_t timestampNs);
    ProductClipboardPreviewUIState rejectProductClipboardOffer();
    // missingField("clipboard.offer") when no offer is held.
    ClipboardRequest prepareClipboardRequest(std::string_view requestId, std::int64_t timestampNs);
    ProductClipboardPreviewUIState recordProductClipboardFailure(const std::exception& error);

    // MARK: clipboard offer and display preview

    // Checks the offer and decodes its text (ClipboardClientError on failure, and the
    // model stays as it was); the clipboard becomes "offer_received" with the offer
    // and, as preview, its preview text or else the decoded text.
    ClipboardClientState recordClipboardOffer(const ClipboardOffer& offer);

    // Checks the frame and makes it the display preview; a refused frame throws
    // its DisplayFramePreviewError and leaves the model as it was.
    DisplayPreviewState recordDisplayFrame(const DisplayFrame& frame);
    ClipboardClientState recordClipboardFailure(const std::exception& error);
    DisplayPreviewState recordDisplayPreviewFailure(const std::exception& error);
    DisplayPreviewState clearDisplayPreview();

    // MARK: dashboard lanes (copies of what the Windows side wrote; never fail but one)

    DashboardActionsState recordDashboardActions(const WindowsDemoPackage& package);
    DemoPairingEndpointState recordPairingEndpoint(const WindowsDemoPairingEndpoint& endpoint);
    DemoPairingEndpointState recordPairingEndpoint(const WindowsDemoPackage& package);
    DemoVisibleLanesState recordMvpVisibleLanes(const WindowsDemoPackage& package);
    // Only the status's lanes, not the summary beside them.
    DemoVisibleLanesState recordMvpVisibleLanes(const WindowsDashboardStatus& status);
    RealDisplayCaptureState recordRealDisplayCapture(const WindowsDemoLaunchpad& launchpad);
    // missingRealDisplayLiveLane, and an earlier value stays, when the lane is missing.
    DashboardRealDisplayLiveState recordDashboardRealDisplayLive(const WindowsDashboardStatus& status);
    // A consumer's result records exactly as its package or launchpad would; its
    // readiness and its own snapshot are not read.
    DashboardActionsState recordDashboardActions(const DemoPackageConsumerSmokeResult& result);
    DemoPairingEndpointState recordPairingEndpoint(const DemoPackageConsumerSmokeResult& result);
    DemoVisibleLanesState recordMvpVisibleLanes(const DemoPackageConsumerSmokeResult& result);
    RealDisplayCaptureState
    recordRealDisplayCapture(const DemoLaunchpadRealDisplayConsumerSmokeResult& result);

    // MARK: live demo, operators and readiness

    // Starts the demo over from the hand-off.
    LiveDisplayDemoState
    recordLiveDisplayDemoHandoff(const DemoLiveSessionHandoffReadiness& readiness);
    // The result's readiness; the document beside it is not read.
    LiveDisplayDemoState recordLiveDisplayDemoHandoff(const DemoLiveSessionHandoffSmokeResult& result);
    // These build on the current demo state, whatever its phase.
    LiveDisplayDemoState recordLiveDisplayDemoPairing(const PairingTcpClientResult& result);
    LiveDisplayDemoState recordLiveDisplayDemoFrame(const DisplayFrameTcpClientResult& result);
    LiveDisplayDemoState recordLiveDisplayDemoFailure(const std::exception& error);
    // Both check the operator record in a fixed order and throw invalidDashboardOperator
    // naming the first field that fails (missingDashboardOperator without a record).
    LiveClipboardOperatorState recordLiveClipboardOperator(const WindowsDashboardStatus& status);
    LiveServeOperatorState recordLiveServeOperator(const WindowsDashboardStatus& status);
    GuidedMvpSessionState recordGuidedMvpSession(const DemoRealMachineMacEvidencePacket& packet,
                                                 const DemoLiveSessionEndpoint& pairingTarget,
                                                 const DemoLiveSessionEndpoint& displayTarget,
                                                 std::string pairingPhase, std::string clipboardPhase,
                                                 std::string displayPhase,
                                                 std::optional<std::string> pairingBlocker,
                                                 std::optional<std::string> displayBlocker);
    PreLiveReadinessReport recordPreLiveReadiness(const PreLiveReadinessReport& report);

private:
    LiveDisplayDemoState commitLiveDisplayDemo(LiveDisplayDemoState demo);
    // The canvases that go with a new hub, judged against the snapshot as it stands.
    InputCanvasUIState resolvedInputCanvas(const BridgeHubState& bridgeHub) const;
    DisplayCanvasUIState resolvedDisplayCanvas(const BridgeHubState& bridgeHub) const;
    // A copy of the snapshot with the new hub and both canvases re-derived for it.
    ClientShellSnapshot withBridgeHub(BridgeHubState bridgeHub) const;
    BridgeHubState commitHub(BridgeHubState bridgeHub);
    ProductClipboardPreviewUIState commitProductClipboard(ProductClipboardPreviewUIState productClipboard);
    ProductClipboardAcceptResult acceptOrCopy(std::string_view requestId, std::int64_t timestampNs,
                                              bool copy);
    FileInboxUIState commitProductInbox(FileInboxUIState inbox);
    FileReceiveDiagnostics commitFileReceive(FileReceiveDiagnostics diagnostics);
    ProductPairingUIState commitProductPairing(ProductPairingUIState pairing);
    InputCanvasUIState commitInputCanvas(InputCanvasUIState canvas);
    DisplayCanvasUIState commitDisplayCanvas(DisplayCanvasUIState canvas);
    BridgeHubState commitSessionEvent(BridgeHubState bridgeHub);
    BridgeHubState recordFoundEndpoint(const BridgeSessionEndpoint& endpoint, std::string_view notePrefix,
                                          std::string peerDisplayName);
    void commit(ClientShellSnapshot next) { snapshot_ = std::move(next); }

    ClientShellSnapshot snapshot_;
};

} // namespace quandrel
