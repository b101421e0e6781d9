#pragma once

// The reducer of the Mac-as-client shell: one snapshot, one operation per event.
// A plain value with no lock, thread or timer; a caller that shares one between
// threads serialises the calls. Every operation builds the whole new snapshot in
// a local copy and stores it once, after every check, so an operation that
// throws leaves the model as it was (the one exception is named where it occurs).

#include "QuandrelApple/Display/DisplayFramePreviewCore.hpp"
#include "QuandrelApple/Protocol/ProtocolModels.hpp"
#include "QuandrelHarnessKit/ClientShell/MacClientShellSnapshot.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

// The consumers' results, taken by the forwarding overloads below; the consumers sit above
// the shell (they run one), so each defines its overloads beside itself.
struct MvpDemoPackageConsumerSmokeResult;
struct MvpLaunchpadRealDisplayConsumerSmokeResult;
struct MvpLiveSessionHandoffSmokeResult;

// Everything a shell is built from besides its identity; the defaults make a new,
// idle shell. Absent canvases are derived from the identity and the hub.
struct MacClientShellViewModelArguments {
    std::int64_t advertisedPort = 0;
    MacClientReadinessSnapshot readiness = MacClientReadinessSnapshot::placeholder();
    FileReceiveDiagnostics fileReceive = FileReceiveDiagnostics::idle();
    MacBridgeHubState bridgeHub = MacBridgeHubState::idle();
    std::optional<TrustedWindowsSessionState> trustedWindowsSession;
    ProductPairingUIState productPairing = ProductPairingUIState::idle();
    ProductClipboardPreviewUIState productClipboard = ProductClipboardPreviewUIState::idle();
    AppleFileInboxUIState productInbox = AppleFileInboxUIState::idle();
    std::optional<AppleInputCanvasUIState> inputCanvas;
    std::optional<AppleDisplayCanvasUIState> displayCanvas;
    ClipboardClientState clipboard = ClipboardClientState::idle();
    DisplayPreviewState displayPreview = DisplayPreviewState::idle();
    DashboardActionsState dashboardActions = DashboardActionsState::idle();
    std::optional<MvpPairingEndpointState> pairingEndpoint;
    MvpVisibleLanesState mvpVisibleLanes = MvpVisibleLanesState::idle();
    std::optional<RealDisplayCaptureState> realDisplayCapture;
    std::optional<DashboardRealDisplayLiveState> dashboardRealDisplayLive;
    MacLiveDisplayDemoState liveDisplayDemo = MacLiveDisplayDemoState::idle();
    std::optional<LiveClipboardOperatorState> liveClipboardOperator;
    std::optional<LiveServeOperatorState> liveServeOperator;
    std::optional<GuidedMvpSessionState> guidedMvpSession;
    std::optional<PreLiveReadinessReport> preLiveReadiness;
};

class MacClientShellViewModel {
public:
    using Arguments = MacClientShellViewModelArguments;

    // Stores every argument unchanged, except the advertisement (the identity's for
    // the advertised port) and absent canvases (derived). Never fails.
    explicit MacClientShellViewModel(AppleClientIdentity identity, Arguments arguments = {});

    const MacClientShellSnapshot& snapshot() const { return snapshot_; }

    bool operator==(const MacClientShellViewModel&) const = default;

    // MARK: peers and discovered hosts

    // Only the readiness changes; the name is taken as given, empty included.
    MacClientShellSnapshot markPlaceholderPeer(std::string displayName);
    // The advertisement's endpoint becomes discovered and selected; the canvases
    // follow the new hub and the readiness names the host.
    MacClientShellSnapshot markDiscoveredHost(const DiscoveryAdvertisement& advertisement);

    // MARK: bridge hub discovery (each returns the hub now stored)

    // A Windows host found in a discovery record or a live advertisement: the hub
    // lists and selects it, the readiness names it. A record the endpoint factory
    // refuses throws its BridgeSessionEndpointError.
    MacBridgeHubState recordWindowsBridgeServiceDiscovery(const WindowsBridgeServiceDiscovery& discovery,
                                                          std::string lastSeen);
    // missingBridgeServiceDiscovery when the status has no discovery record.
    MacBridgeHubState recordWindowsBridgeServiceDiscovery(const WindowsDashboardStatus& status,
                                                          std::string lastSeen);
    MacBridgeHubState recordLiveDiscoveryAdvertisement(const DiscoveryAdvertisement& advertisement,
                                                       std::string lastSeen);
    MacBridgeHubState recordBridgeHubExpiredEndpoint(const BridgeSessionEndpoint& endpoint,
                                                     std::string_view reason);
    // The first listed endpoint whose host:port is the target, else missingDiscoveredEndpoint.
    MacBridgeHubState selectDiscoveredBridgeServiceTarget(std::string_view target);
    MacBridgeHubState recordBridgeHubDiscovering();
    MacBridgeHubState recordLocalNetworkPermissionNeeded();
    MacBridgeHubState recordLocalNetworkPermissionDenied();
    MacBridgeHubState recordBridgeHubNoHostsFound(std::string_view reason);
    MacBridgeHubState recordBridgeHubManualEndpoint(std::string host, std::uint16_t port,
                                                    std::optional<std::string> knownDeviceId);

    // MARK: bridge session lifecycle

    // The selected endpoint when its host:port matches, else the first listed one
    // that does, else a manual endpoint for that host and port.
    MacBridgeHubState recordBridgeSessionConnecting(std::string_view host, std::uint16_t port);
    // The hub goes online, a pairing at its challenge is done, and the Windows
    // session becomes trusted (created when absent).
    MacBridgeHubState recordBridgeSessionOnline(const BridgeSessionClientResult& result);
    MacBridgeHubState recordBridgeSessionOffline(std::string_view reason);
    MacBridgeHubState recordBridgeSessionReconnecting();
    MacBridgeHubState recordBridgeSessionFailure(const std::exception& error);
    MacBridgeHubState recordBridgeSessionDisconnected(std::string_view reason);

    // MARK: pairing

    // Only the readiness changes; returns the whole snapshot.
    MacClientShellSnapshot recordPairingChallenge(const PairingChallenge& challenge,
                                                  std::string hostDisplayName);
    // invalidTarget when the record's target is unusable.
    ProductPairingUIState recordProductPairingHandoff(const WindowsDashboardProductPairing& pairing);
    // missingWindowsProductPairing when the status has no pairing.product.
    ProductPairingUIState recordProductPairingHandoff(const WindowsDashboardStatus& status);
    ProductPairingUIState recordProductPairingHandoff(const AppleMvpLiveSessionHandoffReadiness& readiness);
    // invalidPort with the text as passed unless its trimmed text is a port of
    // 1...65535; host and port are stored untrimmed.
    ProductPairingUIState recordProductPairingConnecting(std::string host, std::string port);
    ProductPairingUIState recordProductPairingChallenge(const PairingTcpClientResult& result);
    // Starts the bridge session when the result carries the challenge the card
    // shows (phase, id and PIN); otherwise nothing changes. Returns the hub.
    MacBridgeHubState recordProductPairingConfirmed(const PairingTcpClientResult& result);
    ProductPairingUIState recordProductPairingFailure(const std::exception& error,
                                                      std::optional<std::string> host = std::nullopt,
                                                      std::optional<std::string> port = std::nullopt);

    // MARK: product inbox and file receive

    // Uses the hub's session state of this moment; the card is replaced whole.
    AppleFileInboxUIState recordProductInboxState(const FileTransferReceiverState& receiver,
                                                  const std::string& sourceDeviceName,
                                                  const AppleInboxSourceContext& sourceContext);
    // Runs the offer through a fresh receiver (its errors pass unchanged) and
    // records both the diagnostics and a new inbox card.
    FileReceiveDiagnostics recordFileTransferOffer(const FileTransferInit& offer);
    // Both throw FileTransferReceiverError::invalidTransition when nothing can move.
    AppleFileInboxUIState declineCurrentProductInboxTransfer(std::string_view reason);
    AppleFileInboxUIState retryCurrentProductInboxTransfer();
    FileReceiveDiagnostics recordLoopbackResult(const FileTransferTcpLoopbackResult& result);
    // The framed file-transfer self-test over 127.0.0.1 with a 10 s time-out, on
    // the calling thread; its error passes unchanged and nothing is recorded.
    FileReceiveDiagnostics runLocalFileTransferDiagnostics();
    FileReceiveDiagnostics
    runLocalFileTransferDiagnostics(const std::function<FileTransferTcpLoopbackResult()>& selfTest);
    FileReceiveDiagnostics recordFileTransferFailure(const std::exception& error);

    // MARK: input canvas (each returns the canvas now stored; the hub never changes)

    AppleInputCanvasUIState recordInputCanvasReadiness();
    // cannotStartFromState with the current phase unless starting is enabled.
    AppleInputCanvasUIState startInputCanvas(std::string_view inputSessionId, std::int64_t startedAtNs);
    // notCapturing with the current phase outside active and degradedLatency.
    AppleInputCanvasUIState recordInputCanvasDiagnostics(const InputEventDiagnosticsSnapshot& diagnostics,
                                                         std::int64_t degradedThresholdMs);
    // Accepted in every phase.
    AppleInputCanvasUIState stopInputCanvas(AppleInputCanvasStopReason reason);
    AppleInputCanvasUIState recordInputCanvasExit();
    AppleInputCanvasUIState recordInputCanvasBackgrounded();
    AppleInputCanvasUIState recordInputCanvasTroubleshooting();

    // MARK: display canvas and cursor feedback (each returns the canvas now stored)

    AppleDisplayCanvasUIState recordDisplayCanvasReadiness();
    // An unavailable canvas is first rebuilt from the identity and hub; a mode the
    // platform cannot show throws AppleDisplayCanvasError.
    AppleDisplayCanvasUIState recordDisplayCanvasPreview(const DisplayFramePreview& preview,
                                                         AppleDisplayMode mode,
                                                         std::optional<std::int64_t> fpsTarget,
                                                         std::string source);
    AppleDisplayCanvasUIState recordDisplayCanvasExtendedConnected(std::string_view displaySessionId,
                                                                   const AppleDisplayFrameMetadata& metadata);
    AppleDisplayCanvasUIState recordDisplayCanvasDegraded(std::string_view reason, std::string qualityStatus);
    AppleDisplayCanvasUIState recordDisplayCanvasFailure(std::string_view reason);
    AppleDisplayCanvasUIState stopDisplayCanvas(AppleDisplayCanvasStopReason reason);
    AppleDisplayCanvasUIState retryDisplayCanvas();
    AppleDisplayCanvasUIState recordDisplayCanvasTroubleshooting();

    AppleDisplayCanvasUIState recordDisplayCursorFeedback(std::uint64_t eventId, std::int64_t feedbackAgeMs,
                                                          bool renderedAfterInput);
    // Stamps in the wrong order leave the canvas. Any two stamps give an age:
    // the difference is never taken in signed 64-bit arithmetic.
    AppleDisplayCanvasUIState recordDisplayCursorFeedbackAge(std::uint64_t eventId,
                                                             std::int64_t inputSentAtNs,
                                                             std::int64_t observedAtNs);
    // Without an event id or a sent time, or rendered before sent, the canvas stays.
    AppleDisplayCanvasUIState recordDisplayCursorRenderConfirmation(std::optional<std::uint64_t> eventId,
                                                                    std::optional<std::int64_t> inputSentAtNs,
                                                                    std::int64_t renderedAtNs);
    AppleDisplayCanvasUIState resetDisplayCursorFeedback();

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

    DashboardActionsState recordDashboardActions(const WindowsMvpDemoPackage& package);
    MvpPairingEndpointState recordPairingEndpoint(const WindowsMvpPairingEndpoint& endpoint);
    MvpPairingEndpointState recordPairingEndpoint(const WindowsMvpDemoPackage& package);
    MvpVisibleLanesState recordMvpVisibleLanes(const WindowsMvpDemoPackage& package);
    // Only the status's lanes, not the summary beside them.
    MvpVisibleLanesState recordMvpVisibleLanes(const WindowsDashboardStatus& status);
    RealDisplayCaptureState recordRealDisplayCapture(const WindowsMvpLaunchpad& launchpad);
    // missingRealDisplayLiveLane, and an earlier value stays, when the lane is missing.
    DashboardRealDisplayLiveState recordDashboardRealDisplayLive(const WindowsDashboardStatus& status);
    // A consumer's result records exactly as its package or launchpad would; its
    // readiness and its own snapshot are not read.
    DashboardActionsState recordDashboardActions(const MvpDemoPackageConsumerSmokeResult& result);
    MvpPairingEndpointState recordPairingEndpoint(const MvpDemoPackageConsumerSmokeResult& result);
    MvpVisibleLanesState recordMvpVisibleLanes(const MvpDemoPackageConsumerSmokeResult& result);
    RealDisplayCaptureState
    recordRealDisplayCapture(const MvpLaunchpadRealDisplayConsumerSmokeResult& result);

    // MARK: live demo, operators and readiness

    // Starts the demo over from the hand-off.
    MacLiveDisplayDemoState
    recordLiveDisplayDemoHandoff(const AppleMvpLiveSessionHandoffReadiness& readiness);
    // The result's readiness; the document beside it is not read.
    MacLiveDisplayDemoState recordLiveDisplayDemoHandoff(const MvpLiveSessionHandoffSmokeResult& result);
    // These build on the current demo state, whatever its phase.
    MacLiveDisplayDemoState recordLiveDisplayDemoPairing(const PairingTcpClientResult& result);
    MacLiveDisplayDemoState recordLiveDisplayDemoFrame(const DisplayFrameTcpClientResult& result);
    MacLiveDisplayDemoState recordLiveDisplayDemoFailure(const std::exception& error);
    // Both check the operator record in a fixed order and throw invalidDashboardOperator
    // naming the first field that fails (missingDashboardOperator without a record).
    LiveClipboardOperatorState recordLiveClipboardOperator(const WindowsDashboardStatus& status);
    LiveServeOperatorState recordLiveServeOperator(const WindowsDashboardStatus& status);
    GuidedMvpSessionState recordGuidedMvpSession(const MvpRealMachineMacEvidencePacket& packet,
                                                 const MvpLiveSessionEndpoint& pairingTarget,
                                                 const MvpLiveSessionEndpoint& displayTarget,
                                                 std::string pairingPhase, std::string clipboardPhase,
                                                 std::string displayPhase,
                                                 std::optional<std::string> pairingBlocker,
                                                 std::optional<std::string> displayBlocker);
    PreLiveReadinessReport recordPreLiveReadiness(const PreLiveReadinessReport& report);

private:
    MacLiveDisplayDemoState commitLiveDisplayDemo(MacLiveDisplayDemoState demo);
    // The canvases that go with a new hub, judged against the snapshot as it stands.
    AppleInputCanvasUIState resolvedInputCanvas(const MacBridgeHubState& bridgeHub) const;
    AppleDisplayCanvasUIState resolvedDisplayCanvas(const MacBridgeHubState& bridgeHub) const;
    // A copy of the snapshot with the new hub and both canvases re-derived for it.
    MacClientShellSnapshot withBridgeHub(MacBridgeHubState bridgeHub) const;
    MacBridgeHubState commitHub(MacBridgeHubState bridgeHub);
    ProductClipboardPreviewUIState commitProductClipboard(ProductClipboardPreviewUIState productClipboard);
    ProductClipboardAcceptResult acceptOrCopy(std::string_view requestId, std::int64_t timestampNs,
                                              bool copy);
    AppleFileInboxUIState commitProductInbox(AppleFileInboxUIState inbox);
    FileReceiveDiagnostics commitFileReceive(FileReceiveDiagnostics diagnostics);
    ProductPairingUIState commitProductPairing(ProductPairingUIState pairing);
    AppleInputCanvasUIState commitInputCanvas(AppleInputCanvasUIState canvas);
    AppleDisplayCanvasUIState commitDisplayCanvas(AppleDisplayCanvasUIState canvas);
    MacBridgeHubState commitSessionEvent(MacBridgeHubState bridgeHub);
    MacBridgeHubState recordFoundEndpoint(const BridgeSessionEndpoint& endpoint, std::string_view notePrefix,
                                          std::string peerDisplayName);
    void commit(MacClientShellSnapshot next) { snapshot_ = std::move(next); }

    MacClientShellSnapshot snapshot_;
};

} // namespace quandrel
