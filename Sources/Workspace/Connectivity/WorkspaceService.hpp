#pragma once

// The host side of a workspace: one object per process that owns the pending and
// active workspace connections, the feature coordinators and the runtimes that do
// the media work. It is the façade the application, the harness and the tests call:
// the main road's parts (Listener/, Admission/, Pairing/, Outgoing/, Publication/,
// Reception/) and the feature rooms (Rooms/<Feature>/) do the work behind one-line
// forwards, each reaching the service through the basics
// (MacUnifiedWorkspaceRoomHost) and a host interface of its own, which the service
// implements here and in MacUnifiedWorkspaceService+<Part>Host.cpp. What stays here:
// the connection table, connection events and closes, recovery, the feature
// dispatch and the stop.
//
// Lives in a shared_ptr; every callback it installs holds it weakly. It has no
// thread of its own: operations run on their caller's thread, connection events
// on the connection's queue. Locks, in the order they are taken: the request
// decision lock, a lifecycle lock (screen start here; signature-pad stop, file
// offer, clipboard send in their rooms), then `lock_` (the rooms' and parts'
// `serviceLock()`), then the own lock of a coordinator, registry or connection. No
// lock of the service is taken while one of those is held, and handlers are always
// called with `lock_` released.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/DNSSD/DnsSd.hpp"
#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Dispatch/TaskCancellation.hpp"
#include "Platform/Network/NetworkQueue.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "QuandrelApple/Camera/MacCameraNetworkSourceSession.hpp"
#include "QuandrelApple/Camera/WorkspaceCameraFrames.hpp"
#include "QuandrelApple/Diagnostics/DiagnosticEventLog.hpp"
#include "QuandrelApple/Discovery/DnsSdWorkspaceDiscovery.hpp"
#include "QuandrelApple/Discovery/WorkspaceQRInvitation.hpp"
#include "QuandrelApple/Discovery/WorkspaceQRInvitationRegistry.hpp"
#include "QuandrelApple/Display/MacVirtualDisplayStreamHost.hpp"
#include "QuandrelApple/FileTransfer/FileSendCompletionEvidence.hpp"
#include "QuandrelApple/Protocol/RecentFileOperationOwners.hpp"
#include "QuandrelApple/SecureChannelV1/SecureChannelV1ControlConfiguration.hpp"
#include "QuandrelApple/SignaturePad/SignaturePadProtocol.hpp"
#include "QuandrelApple/Support/SupportReportProtocol+Frames.hpp"
#include "QuandrelApple/TabletClient/IpadViewerLifecycle.hpp"
#include "QuandrelMacUnified/Camera/MacUnifiedCameraReceiverReadiness.hpp"
#include "QuandrelMacUnified/Camera/MacUnifiedCameraReceiverRuntime.hpp"
#include "QuandrelMacUnified/Camera/MacUnifiedCameraSinkPublisher.hpp"
#include "QuandrelMacUnified/Clipboard/MacClipboardPullSource.hpp"
#include "QuandrelMacUnified/Connectivity/Admission/MacUnifiedAdmissionHost.hpp"
#include "QuandrelMacUnified/Connectivity/Admission/MacUnifiedHandshakeBudget.hpp"
#include "QuandrelMacUnified/Connectivity/Admission/MacUnifiedPendingConnections.hpp"
#include "QuandrelMacUnified/Connectivity/Admission/MacUnifiedRequestAdmission.hpp"
#include "QuandrelMacUnified/Connectivity/Basics/MacUnifiedSerialPublication.hpp"
#include "QuandrelMacUnified/Connectivity/Basics/MacUnifiedWorkspaceRoomHost.hpp"
#include "QuandrelMacUnified/Connectivity/Basics/MacUnifiedWorkspaceServiceTypes.hpp"
#include "QuandrelMacUnified/Connectivity/Basics/MacUnifiedWorkspaceTransport.hpp"
#include "QuandrelMacUnified/Connectivity/Listener/MacUnifiedListenerHost.hpp"
#include "QuandrelMacUnified/Connectivity/Listener/MacUnifiedListenerRoom.hpp"
#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceRooms.hpp"
#include "QuandrelMacUnified/Connectivity/Outgoing/MacUnifiedOutgoingRequest.hpp"
#include "QuandrelMacUnified/Connectivity/Pairing/MacUnifiedPairingRoom.hpp"
#include "QuandrelMacUnified/Connectivity/Publication/MacUnifiedWorkspacePublisher.hpp"
#include "QuandrelMacUnified/Connectivity/Reception/MacUnifiedFrameRejection.hpp"
#include "QuandrelMacUnified/Connectivity/Rooms/MacUnifiedReceiveSteps.hpp"
#include "QuandrelMacUnified/Diagnostics/MacUnifiedDiagnosticLog.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedControlLatencyTelemetry.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFeatureRuntime.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts+Clipboard.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts+Control.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts.hpp"
#include "QuandrelMacUnified/FileTransfer/MacUnifiedFileReceiveOperation.hpp"
#include "QuandrelMacUnified/FileTransfer/MacUnifiedFileSendOperation.hpp"
#include "QuandrelMacUnified/Identity/MacUnifiedDeviceIdentityStore.hpp"
#include "QuandrelMacUnified/Input/MacUnifiedControlInjector.hpp"
#include "QuandrelMacUnified/Screen/MacHostScreenStartDeadline.hpp"
#include "QuandrelMacUnified/Screen/MacUnifiedHostScreenRuntime.hpp"
#include "QuandrelMacUnified/Screen/MacUnifiedScreen.hpp"
#include "QuandrelMacUnified/Screen/MacUnifiedScreenCoordinator.hpp"
#include "QuandrelMacUnified/Screen/MacUnifiedWindowReturn.hpp"
#include "QuandrelMacUnified/SignaturePad/MacUnifiedSignaturePadRegion.hpp"
#include "QuandrelMacUnified/SignaturePad/MacUnifiedSignaturePadRuntime.hpp"
#include "QuandrelMacUnified/Support/MacWorkspaceSessionHistory.hpp"
#include "QuandrelMacUnified/Trust/MacUnifiedTrustRegistry.hpp"
#include "QuandrelMacUnified/Viewer/MacUnifiedViewer.hpp"
#include "QuandrelMacUnified/Workspace/MacDesktopWorkspaceCoordinator.hpp"
#include "QuandrelMacUnified/Workspace/MacUnifiedWorkspaceWireContracts.hpp"
#include "QuandrelMacUnified/Workspace/WorkspaceContracts.hpp"
// main road
#include "Platform/Network/Interfaces.hpp"
#include "QuandrelMacUnified/Discovery/MacUnifiedDiscovery+Nearby.hpp"
#include "QuandrelMacUnified/Discovery/MacUnifiedDiscovery.hpp"
#include "QuandrelMacUnified/Connectivity/Reception/MacUnifiedWorkspaceWireContracts+Validator.hpp"
// feature dispatch, service stop
#include "QuandrelApple/Clipboard/ClipboardImageTransfer+Operations.hpp"
#include "QuandrelApple/Clipboard/ClipboardPullTransfer+State.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts+Validator.hpp"
#include "QuandrelMacUnified/Workspace/MacTerminationCleanupFailure.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace quandrel {

// What the service needs from outside besides its arguments; tests hand in their own.
struct MacUnifiedWorkspaceServiceDependencies {
    // Uptime in seconds, for the screen deadlines; none: CLOCK_MONOTONIC.
    std::function<double()> uptime;
    // Runs a job on another thread after a delay in seconds; none: a timer that
    // hands the job to the utility pool.
    std::function<MacUnifiedScheduledJob(double seconds, std::function<void()> job)> schedule;
    // The pairing challenge and the instance identifier draw from it; the service
    // keeps it for as long as it lives. None: the system's.
    std::shared_ptr<platform::RandomSource> random;
    // Places the listener's DNS-SD advertisement; none: the system's.
    std::shared_ptr<platform::DnsSdBackend> dnsSd;
    // Posts the peer's control input; none: XTest on $DISPLAY.
    std::shared_ptr<platform::InputBackend> controlInput;
    // The displays control input is mapped onto; none: RandR, read at most every 200 ms.
    std::shared_ptr<platform::CaptureDisplaySource> controlDisplays;
    // Dates rows and throttles; none: the system clock.
    std::function<std::chrono::system_clock::time_point()> now;
    // The clock a QR invitation's 300 s run on; none: CLOCK_BOOTTIME.
    std::shared_ptr<const platform::ContinuousTimeSource> continuousTime;
    // Free space and name probes of received files; a volume provider given here
    // must outlive the service. None: the system's.
    MacUnifiedFileReceiveEnvironment fileReceive;
    // The diagnostic log; none: the default Apple log.
    std::shared_ptr<MacUnifiedDiagnosticLog> diagnostics;
    // This machine's camera for the source role; none: the system's (V4L2).
    std::shared_ptr<platform::CameraCaptureBackend> cameraCapture;
    // Finds the virtual camera's sink publisher when the readiness says it is
    // installed; none: MacUnifiedCameraSinkPublisher::current().
    std::function<std::shared_ptr<MacUnifiedCameraFramePublishing>()> cameraSinkPublisherLookup;
    // The signature pad's rights, frontmost application and displays.
    MacUnifiedSignaturePadSystem signaturePad;
    // Seconds a secure pending connection may wait for its first request.
    double firstRequestTimeout = 10.0;
    // Seconds instead, when pending places are scarce: a device that finished its
    // handshake sends its request at once.
    double firstRequestGraceUnderPressure = 3.0;
    // Seconds an incoming request may wait for the host's decision and the pairing
    // before it expires: the pairing window.
    double incomingRequestTimeout = 120.0;
    // Seconds a workspace whose connection was lost waits in recovery before it
    // ends as lost (a retained screen broadcast has its own watchdog).
    double recoveryTimeout = 30.0;
    // Seconds a sent file offer waits for the peer's answer before it is withdrawn.
    double fileOfferTimeout = 120.0;
};

class MacUnifiedWorkspaceService final : public std::enable_shared_from_this<MacUnifiedWorkspaceService>,
                                         public MacUnifiedWorkspaceRoomHost,
                                         public MacUnifiedCameraRoomHost,
                                         public MacUnifiedControlRoomHost,
                                         public MacUnifiedFilesRoomHost,
                                         public MacUnifiedScreenRoomHost,
                                         public MacUnifiedSignaturePadRoomHost,
                                         public MacUnifiedViewerRoomHost,
                                         public MacUnifiedPairingHost,
                                         public MacUnifiedAdmissionHost,
                                         public MacUnifiedOutgoingHost,
                                         public MacUnifiedPublicationHost,
                                         public MacUnifiedFrameRejectionHost,
                                         public MacUnifiedListenerHost {
public:
    using Environment = std::map<std::string, std::string>;
    using TimePoint = std::chrono::system_clock::time_point;
    using ConnectionPointer = MacUnifiedWorkspaceConnection::Pointer;
    using ConnectionID = std::uint64_t;

    // The publisher keeps these handlers (Publication/).
    using SnapshotHandler = MacUnifiedWorkspacePublisher::SnapshotHandler;
    using NoticeHandler = MacUnifiedWorkspacePublisher::NoticeHandler;
    using ScreenHandler = MacUnifiedWorkspacePublisher::ScreenHandler;
    using ViewerHandler = MacUnifiedWorkspacePublisher::ViewerHandler;
    using FeatureHandler = MacUnifiedWorkspacePublisher::FeatureHandler;
    using VerifiedTransferHandler = MacUnifiedWorkspacePublisher::VerifiedTransferHandler;
    using AvailabilityHandler = MacUnifiedWorkspacePublisher::AvailabilityHandler;
    using CameraHandler = std::function<void(const MacUnifiedCameraSnapshot&)>;
    using PendingIncidentHandler = std::function<void(const SupportIncidentPendingNotice&)>;
    // Resumed once: with the peer's contribution, or with none.
    using SupportContributionContinuation = std::function<void(std::optional<SupportReportContribution>)>;

    static constexpr double gracefulCloseDelay = 0.15; // seconds

    // The places of accepted connections that are not active (Admission/).
    using PendingConnections = MacUnifiedPendingConnections;
    static constexpr auto maximumPendingConnections = PendingConnections::maximumPendingConnections;
    static constexpr auto maximumPendingConnectionsPerAddress =
        PendingConnections::maximumPendingConnectionsPerAddress;
    static constexpr auto pendingConnectionGrace = PendingConnections::pendingConnectionGrace;
    static constexpr auto pendingConnectionPressure = PendingConnections::pendingConnectionPressure;
    // A keep-alive is not echoed while this much is queued for the peer unread.
    static constexpr std::size_t keepAliveEchoBacklogLimit = 1'048'576;
    // The notice of rejected frames comes at most this often.
    static constexpr double rejectionNoticeInterval = MacUnifiedFrameRejection::rejectionNoticeInterval;
    static constexpr std::string_view cursorDiagnosticsVariable = MacUnifiedControlRoom::cursorDiagnosticsVariable;

    // Starts nothing and opens no socket; cannot fail.
    static std::shared_ptr<MacUnifiedWorkspaceService>
    make(MacUnifiedDeviceIdentity identity, std::string displayName,
         std::shared_ptr<MacDesktopWorkspaceCoordinator> coordinator,
         std::shared_ptr<MacUnifiedTrustRegistry> trustRegistry, std::int64_t initialScreenTargetFPS,
         const std::vector<std::string>& clientCapabilities,
         MacUnifiedCameraReceiverReadiness cameraReceiverReadiness,
         std::shared_ptr<MacUnifiedCameraFramePublishing> cameraSinkPublisher, Environment environment,
         SecureChannelV1ControlConfiguration secureChannel,
         std::shared_ptr<MacWorkspaceSessionHistory> sessionHistory,
         MacUnifiedWorkspaceServiceDependencies dependencies = {});

    // Cancels the deferred jobs, stops every runtime (errors ignored), stops the
    // listener and cancels the active and every pending connection. No handler
    // is called and no frame is sent.
    ~MacUnifiedWorkspaceService();
    MacUnifiedWorkspaceService(const MacUnifiedWorkspaceService&) = delete;
    MacUnifiedWorkspaceService& operator=(const MacUnifiedWorkspaceService&) = delete;

    // ---- Core ----

    // Replaces all nine handlers; an empty one removes its slot's handler.
    void setEventHandlers(SnapshotHandler onSnapshot, NoticeHandler onNotice, ScreenHandler onScreen,
                          ViewerHandler onViewer, FeatureHandler onFeatures,
                          VerifiedTransferHandler onVerifiedTransfer, AvailabilityHandler onAvailability,
                          CameraHandler onCamera, PendingIncidentHandler onPendingIncident);

    MacUnifiedServiceAvailability availability() const override { return publisher_->availability(); }
    // Only a change writes one row ("service"/"availability") and then calls the handler.
    void setAvailability(MacUnifiedServiceAvailability availability) override {
        publisher_->setAvailability(availability);
    }

    const MacUnifiedDeviceIdentity& identity() const override { return identity_; }
    const std::string& displayName() const override { return displayName_; }
    MacDesktopWorkspaceCoordinator& coordinator() const override { return *coordinator_; }
    MacUnifiedScreenCoordinator& screenCoordinator() const override { return *screenCoordinator_; }
    MacUnifiedViewerCoordinator& viewerCoordinator() const override { return *viewerCoordinator_; }
    MacUnifiedFeatureCoordinator& featureCoordinator() const override { return *featureCoordinator_; }
    MacUnifiedDiagnosticLog& diagnostics() const { return *diagnostics_; }
    // ---- Application model: the log shared with the support report window ----
    std::shared_ptr<MacUnifiedDiagnosticLog> sharedDiagnostics() const { return diagnostics_; }
    const std::vector<std::string>& clientCapabilities() const override { return clientCapabilities_; }
    std::vector<std::string> hostCapabilities() const override;
    // This service's DNS-SD instance identifier: 22 URL-safe base64 characters.
    const std::string& discoveryInstanceID() const { return listenerRoom_->instanceID(); }
    MacUnifiedCameraSnapshot cameraSnapshot() const { return room<MacUnifiedCameraRoom>().snapshot(); }
    // Connections accepted and not (yet) active.
    std::size_t pendingConnectionCount() const;
    ConnectionPointer activeConnection() const override;
    std::optional<MacUnifiedActiveConnectionLifecycle> activeConnectionLifecycle() const;
    std::uint64_t activeConnectionGeneration() const;

    // ---- Camera snapshot and analytics accessors ----

    // Whether the peer accepted the current file send (both absent also matches).
    bool fileSendWasAccepted(const std::optional<std::string>& operationID) const {
        return room<MacUnifiedFilesRoom>().sendWasAccepted(operationID);
    }
    std::optional<MacUnifiedFileMeasurements>
    analyticsFileMeasurements(const std::optional<std::string>& operationID) const {
        return room<MacUnifiedFilesRoom>().measurements(operationID);
    }

    // ---- Connection events and request sending ----

    // Registers an accepted connection as pending and routes its events here.
    void configureIncoming(const ConnectionPointer& connection) override {
        pendingPlaces_->configureIncoming(connection);
    }
    void connectionStateChanged(const platform::ConnectionState& state,
                                const ConnectionPointer& connection) override;
    // Runs the client plan once per connection.
    void beginOutgoingSession(const ConnectionPointer& connection) { outgoing_->beginSession(connection); }
    // "workspace.request", once per connection, when the snapshot is a client's.
    void sendOutgoingRequest(const ConnectionPointer& connection) { outgoing_->sendRequest(connection); }
    void secureChannelEstablished(const ConnectionPointer& connection) {
        outgoing_->secureChannelEstablished(connection);
    }

    // Each publishes through its own serial step (Publication/MacUnifiedWorkspacePublisher):
    // the workspace state acts once per state version, newest state only, and the
    // feature, screen and viewer handlers see their snapshots in the order read.
    void emitSnapshot() override { publisher_->emitSnapshot(); }
    void publishNewestWorkspaceState() { publisher_->publishNewestWorkspaceState(); }
    void emitFeatures() override { publisher_->emitFeatures(); }
    void emitScreen() override { publisher_->emitScreen(); }
    void emitViewer() override { publisher_->emitViewer(); }
    void emitNotice(const MacUnifiedWorkspaceNoticeKind& notice) override { publisher_->emitNotice(notice); }
    // What the publisher is handed (MacUnifiedPublicationHost).
    void stopFeaturesForWorkspaceState(bool recovering) override {
        stopFeatureOperations(true, recovering && room<MacUnifiedCameraRoom>().isRetainingScreenBroadcast());
    }
    std::vector<std::string> beginActiveWorkspaceLocked() override {
        room<MacUnifiedCameraRoom>().forgetRecoveryEndLocked();
        return pendingPeerCapabilities_;
    }

    // None unless the snapshot names request, host and client.
    std::optional<MacUnifiedWorkspaceStateFrame> stateFrame(const MacDesktopWorkspaceSnapshot& snapshot,
                                                            std::string_view state,
                                                            std::string_view message) const override;
    // Six decimal digits from the random source; throws
    // MacUnifiedDeviceIdentityStoreError::randomGenerationFailed when it fails.
    std::string makePairingChallenge() const;

    void clearActiveConnection(bool cancel) override;
    // With `screenStartLifecycleLock_` held: the former active connection, if any.
    ConnectionPointer detachActiveConnectionAssumingScreenStartLifecycleLock();
    ConnectionPointer invalidateActiveConnectionAssumingScreenStartLifecycleLock();
    // Cancels the connection 150 ms from now, so that a last frame can leave.
    void gracefullyClose(const ConnectionPointer& connection) override;

    // ---- Diagnostics ----

    void recordDiagnostic(std::string_view category, std::string_view event, std::string_view result,
                          std::string_view level, std::optional<std::string> correlationID = std::nullopt,
                          DiagnosticDetails details = {}, const std::exception* error = nullptr) override;
    static DiagnosticDetails
    hostScreenTelemetryDetails(const std::optional<MacVirtualDisplayStreamHostTelemetry>& telemetry) {
        return MacUnifiedScreenRoom::telemetryDetails(telemetry);
    }
    static DiagnosticDetails screenTopologyDiagnosticDetails(const MacUnifiedScreenOfferFrame& offer,
                                                             std::optional<std::uint32_t> targetDisplayID,
                                                             bool cursorMetadataEnabled) {
        return MacUnifiedScreenRoom::topologyDetails(offer, targetDisplayID, cursorMetadataEnabled);
    }

    // ---- What the feature rooms are handed (MacUnifiedWorkspaceRoomHost, Rooms/*/MacUnified*RoomHost) ----

    std::mutex& serviceLock() const override { return lock_; }
    ConnectionPointer activeConnectionLocked() const override { return activeConnection_; }
    TimePoint now() const override { return now_(); }
    bool pointerHeldByAnotherRoom() const override {
        return anyScreenRoom([](const MacUnifiedScreenEvents& room) { return room.holdsPointer(); });
    }
    void tellRooms(const std::function<void(MacUnifiedWorkspaceRoom&)>& event) const override {
        forEachRoom(event);
    }
    void announceScreenOperationEnded(const std::string& screenOperationID) override {
        tellScreenRooms([&](MacUnifiedScreenEvents& room) { room.screenOperationEnded(screenOperationID); });
    }
    bool peerHasCapabilityLocked(std::string_view capability) const override {
        return std::find(pendingPeerCapabilities_.begin(), pendingPeerCapabilities_.end(), capability) !=
               pendingPeerCapabilities_.end();
    }
    // The screen and viewer rooms' (MacUnifiedWorkspaceService+ScreenRoom.cpp).
    std::mutex& screenStartLifecycleLock() const override { return screenStartLifecycleLock_; }
    std::optional<MacUnifiedActiveConnectionLifecycle> activeConnectionLifecycleLocked() const override {
        return activeConnectionLifecycle_;
    }
    std::uint64_t activeConnectionGenerationLocked() const override { return activeConnectionGeneration_; }
    std::vector<std::string> peerCapabilitiesLocked() const override { return pendingPeerCapabilities_; }
    std::weak_ptr<MacUnifiedWorkspaceRoomHost> weakHost() override { return weak_from_this(); }
    // The camera room's (MacUnifiedWorkspaceService+CameraRoom.cpp).
    std::vector<std::string> hostCapabilitiesLocked() const override { return hostCapabilities_; }
    void advertiseCameraReadinessLocked(const MacUnifiedCameraReceiverReadiness& readiness) override;
    void endCurrentWorkspace() override;

    // ---- Operations of the feature groups the core calls ----

    // Every payload of every workspace connection.
    void receive(Bytes payload, MacUnifiedWorkspaceConnection::Protection protection,
                 const ConnectionPointer& connection) override;
    void stopFeatureOperations(bool reset, bool preserveScreenBroadcast);
    // The viewer of the peer's screen (Rooms/Viewer): a viewer operation on the
    // accepted offer, and its end (`screenStopped`: the host's operation is gone too).
    MacUnifiedViewerTransition openViewer() { return room<MacUnifiedViewerRoom>().open(); }
    MacUnifiedViewerTransition closeViewer(bool screenStopped) {
        return room<MacUnifiedViewerRoom>().close(screenStopped);
    }
    // Ends a pending or active pointer-control operation with the reason; true
    // when there was one.
    bool stopControl(std::string_view reason) { return room<MacUnifiedControlRoom>().stop(reason); }
    // Pointer control (Rooms/Control): as host, whether requests are admitted (off
    // also declines a waiting one) and the user's answer (true only when control
    // became active); as client, asking for control and sending one sample (x, y
    // clamped to 0...1).
    void setControlRequestsEnabled(bool enabled) {
        room<MacUnifiedControlRoom>().setRequestsEnabled(enabled);
    }
    bool decideControl(bool allowed) { return room<MacUnifiedControlRoom>().decide(allowed); }
    bool requestControl() { return room<MacUnifiedControlRoom>().request(); }
    bool sendControlPointer(std::string_view phase, double x, double y) {
        return room<MacUnifiedControlRoom>().sendPointer(phase, x, y);
    }
    // Moving windows back from the Extend display, with a diagnostic row each.
    MacUnifiedWindowReturnSnapshot windowReturnSnapshot() const {
        return room<MacUnifiedScreenRoom>().windowReturnSnapshot();
    }
    MacUnifiedWindowReturnTransition previewWindowReturn() {
        return room<MacUnifiedScreenRoom>().previewWindowReturn();
    }
    MacUnifiedWindowReturnTransition confirmWindowReturn(std::string_view operationID) {
        return room<MacUnifiedScreenRoom>().confirmWindowReturn(operationID);
    }
    void cancelWindowReturn(std::string_view reason) {
        room<MacUnifiedScreenRoom>().cancelWindowReturn(reason);
    }

    // ==== Clipboard text (begin) ====
    // Rooms/Clipboard: text, images, send cancellation and pull.

    using ClipboardBeforeOffer = MacUnifiedClipboardRoom::BeforeOffer;

    // Offers the text under a new "clipboard-" identifier; true when it was written.
    bool sendClipboard(std::string_view text) { return room<MacUnifiedClipboardRoom>().send(text); }
    bool sendClipboard(std::string_view text, const std::string& operationID,
                       const ClipboardBeforeOffer& beforeOffer) {
        return room<MacUnifiedClipboardRoom>().send(text, operationID, beforeOffer);
    }
    // Answers the pending incoming text offer; writes nothing to the pasteboard.
    bool decideClipboard(bool accepted) { return room<MacUnifiedClipboardRoom>().decide(accepted); }
    // The full incoming text while the clipboard phase is accepted.
    std::optional<std::string> acceptedClipboardText() const {
        return room<MacUnifiedClipboardRoom>().acceptedClipboardText();
    }
    // After the caller wrote the accepted text to the pasteboard: tells the peer
    // "applied" (when connected) and records the copy.
    bool completeClipboardCopy() { return room<MacUnifiedClipboardRoom>().completeCopy(); }

    // ==== Clipboard text (end) ====

    // ==== Files (begin) ====
    // The files room (Rooms/Files/MacUnifiedFilesRoom.hpp) owns the operations; the
    // steps it asks of the service are in MacUnifiedWorkspaceService+FilesRoom.cpp.

    // sendFilesResult without an expected workspace; true only for `sent`; a
    // `failed` result also gives the notice fileSendFailed.
    bool sendFiles(const std::vector<std::filesystem::path>& urls) {
        return room<MacUnifiedFilesRoom>().send(urls);
    }
    // Checks, reserves, hashes the selection on the caller's thread (blocking) and
    // writes the offer. `task` is the caller's cancellation, looked at between steps.
    MacUnifiedFileSendResult
    sendFilesResult(const std::vector<std::filesystem::path>& urls,
                    const std::optional<MacDesktopWorkspaceSnapshot>& expectedWorkspace,
                    const platform::TaskCancellation& task = platform::TaskCancellation::never()) {
        return room<MacUnifiedFilesRoom>().sendResult(urls, expectedWorkspace, task);
    }
    // 1 GiB when the active connection negotiated large files, else 256 MiB.
    std::int64_t maximumFileTransferBytes() const {
        return room<MacUnifiedFilesRoom>().maximumTransferBytes();
    }
    // Answers the waiting incoming offer; an accepted one stages below `receiveRoot`.
    // `expectedOffer`: the offer the user saw, which must still be the waiting one.
    bool decideFiles(bool accepted, const std::filesystem::path& receiveRoot,
                     const std::optional<MacUnifiedFileOfferFrame>& expectedOffer) {
        return room<MacUnifiedFilesRoom>().decide(accepted, receiveRoot, expectedOffer);
    }
    // Ends the current file operation in either direction, or a send still
    // preparing (without `expectedOwner`); true when something was cancelled.
    bool cancelFileTransfer(std::string_view reason,
                            const std::optional<MacUnifiedOperationOwner>& expectedOwner) {
        return room<MacUnifiedFilesRoom>().cancel(reason, expectedOwner);
    }

private:
    std::function<void(const std::string& operationID, bool received)>
    verifiedTransferHandlerLocked() const override;
    void rejectReceivedFrame(const std::exception& error, const std::string& frameType,
                             const ConnectionPointer& connection,
                             const MacUnifiedWorkspaceFrameType* decoded) override;

public:
    // ==== Files (end) ====
    // ==== Clipboard images, send cancellation and pull (begin) ====

    using ClipboardImageBeforeOffer = MacUnifiedClipboardRoom::BeforeImageOffer;
    // Seconds a cancellation frame may take to be written before the connection is torn down.
    static constexpr double clipboardCancellationWriteDeadline =
        MacUnifiedClipboardRoom::cancellationWriteDeadline;

    // The general pasteboard (the X11 CLIPBOARD selection unless one was set).
    std::shared_ptr<platform::Pasteboard> generalPasteboard() const {
        return room<MacUnifiedClipboardRoom>().generalPasteboard();
    }
    void setGeneralPasteboard(std::shared_ptr<platform::Pasteboard> pasteboard) {
        room<MacUnifiedClipboardRoom>().setGeneralPasteboard(std::move(pasteboard));
    }

    // Offers the pasteboard's image; false with no notice when there is none to read.
    bool sendClipboardImage() { return room<MacUnifiedClipboardRoom>().sendImage(); }
    bool sendClipboardImage(const MacClipboardImage& image) {
        return room<MacUnifiedClipboardRoom>().sendImage(image);
    }
    bool sendClipboardImage(const MacClipboardImage& image, const std::string& operationID,
                            const ClipboardImageBeforeOffer& beforeOffer) {
        return room<MacUnifiedClipboardRoom>().sendImage(image, operationID, beforeOffer);
    }

    // The owner of this Mac's cancellable send, if any.
    std::optional<MacUnifiedOperationOwner> cancellableClipboardOwner() const {
        return room<MacUnifiedClipboardRoom>().cancellableOwner();
    }
    // Cancels exactly that send. `done` runs once: false when nothing was claimed
    // (at once), true after the frame was written or its write failed.
    void cancelClipboardSend(const MacUnifiedOperationOwner& owner, std::string message,
                             std::function<void(bool)> done) {
        room<MacUnifiedClipboardRoom>().cancelSend(owner, std::move(message), std::move(done));
    }

    bool canPullClipboard() const { return room<MacUnifiedClipboardRoom>().canPull(); }
    bool requestClipboardPull() { return room<MacUnifiedClipboardRoom>().requestPull(); }

    // ==== Clipboard images, send cancellation and pull (end) ====

    // ==== Host screen start, stop and received screen frames (begin) ====
    // Rooms/Screen; these forward to it.

    // Host start; takes the screen start lifecycle lock itself.
    MacUnifiedScreenTransition startScreen() { return room<MacUnifiedScreenRoom>().start(); }
    // User stop as host; takes the screen start lifecycle lock itself.
    MacUnifiedScreenTransition stopScreen(std::string_view reason,
                                          const std::optional<MacUnifiedScreenOfferFrame>& expectedOffer) {
        return room<MacUnifiedScreenRoom>().stop(reason, expectedOffer);
    }
    // The client asks the host to stop the screen it shows here.
    MacUnifiedScreenTransition requestClientScreenStop(std::string_view reason) {
        return room<MacUnifiedScreenRoom>().requestClientStop(reason);
    }
    MacUnifiedScreenTransition selectHostScreenTargetFPS(std::int64_t fps) {
        return room<MacUnifiedScreenRoom>().selectTargetFPS(fps);
    }
    MacUnifiedScreenTransition configureScreen(MacUnifiedScreenMode mode,
                                               const std::optional<MacUnifiedScreenResolution>& resolution) {
        return room<MacUnifiedScreenRoom>().configure(mode, resolution);
    }
    std::vector<MacUnifiedScreenMode> availableScreenModes() const {
        return room<MacUnifiedScreenRoom>().availableModes();
    }
    MacUnifiedExtendSupport screenExtendSupport() const { return room<MacUnifiedScreenRoom>().extendSupport(); }
    bool incomingMediaBlocksHostScreen() const {
        return room<MacUnifiedScreenRoom>().incomingMediaBlocksHost();
    }
    bool canStartHostScreen() const { return room<MacUnifiedScreenRoom>().canStartHost(); }
    std::optional<MacVirtualDisplayStreamHostTelemetry> hostScreenTelemetry() const {
        return room<MacUnifiedScreenRoom>().telemetry();
    }
    static bool isHostScreenStartReady(const MacDesktopWorkspaceSnapshot& workspace,
                                       const std::vector<std::string>& peerCapabilities,
                                       bool hasCurrentConnection) {
        return MacUnifiedScreenRoom::isHostStartReady(workspace, peerCapabilities, hasCurrentConnection);
    }

    // The first-render deadline of a hosted share.
    MacUnifiedScreenCoordinator::Reservation
    reserveHostScreenStart(const MacDesktopWorkspaceSnapshot& workspace) {
        return room<MacUnifiedScreenRoom>().reserveHostStart(workspace);
    }

    // A repeat of the state or stop that ended the recently stopped offer of this very workspace.
    static bool
    isDuplicateAppliedScreenState(const MacUnifiedScreenStateFrame& state,
                                  const std::optional<MacUnifiedScreenOfferFrame>& recentlyStoppedOffer,
                                  const MacDesktopWorkspaceSnapshot& workspace) {
        return MacUnifiedScreenRoom::isDuplicateAppliedState(state, recentlyStoppedOffer, workspace);
    }
    static bool
    isDuplicateAppliedScreenStop(const MacUnifiedScreenStopFrame& stop,
                                 const std::optional<MacUnifiedScreenOfferFrame>& recentlyStoppedOffer,
                                 const MacDesktopWorkspaceSnapshot& workspace) {
        return MacUnifiedScreenRoom::isDuplicateAppliedStop(stop, recentlyStoppedOffer, workspace);
    }

    // The screen frames of the active connection; throw what the dispatch reports.
    void receiveScreenOffer(const MacUnifiedScreenOfferFrame& offer) {
        room<MacUnifiedScreenRoom>().receiveOffer(offer);
    }

private:
    double uptime() const override;
    std::uint64_t uptimeNanoseconds() const override;
    // Runs the job after the delay on another thread, through the injected scheduler if any.
    MacUnifiedScheduledJob scheduleAfter(double seconds, std::function<void()> job) override;

    std::function<double()> uptime_;
    std::function<MacUnifiedScheduledJob(double, std::function<void()>)> schedule_;
    std::shared_ptr<platform::NetworkQueue> deferredQueue_; // the default scheduler's timers

public:
    // ==== Host screen start, stop and received screen frames (end) ====

    // ==== Main road: listener, reception, admission, decisions, outgoing request (begin) ====

    using ReadyCallback = MacUnifiedListenerRoom::ReadyCallback;
    static constexpr std::uint16_t standardListenerPort = 48225;
    // Why the request `requestID` failed, when this machine learnt more than its outcome.
    std::optional<MacWorkspaceOutcomeReason> outcomeReason(const std::string& requestID) const {
        return pairing_->outcomeReason(requestID);
    }
    // The handshake budget and the strangers' cool-downs (Admission/).
    using HandshakeBudget = MacUnifiedHandshakeBudget;
    using StrangerCoolDowns = MacUnifiedStrangerCoolDowns;
    static constexpr auto maximumIncomingHandshakesPerMinute = HandshakeBudget::maximumIncomingHandshakesPerMinute;
    static constexpr auto maximumIncomingHandshakesPerMinuteInAll =
        HandshakeBudget::maximumIncomingHandshakesPerMinuteInAll;
    static constexpr auto reservedHandshakeBurst = HandshakeBudget::reservedHandshakeBurst;
    static constexpr auto reservedHandshakeFloor = HandshakeBudget::reservedHandshakeFloor;
    static constexpr auto abandonedHandshakeLimit = HandshakeBudget::abandonedHandshakeLimit;
    static constexpr auto strangerCoolDown = StrangerCoolDowns::strangerCoolDown;
    static constexpr auto strangerCoolDownLimit = StrangerCoolDowns::strangerCoolDownLimit;
    static std::string coolDownRefusalText(int seconds) { return StrangerCoolDowns::refusalText(seconds); }
    static std::optional<int> parseCoolDownRefusal(std::string_view message) {
        return StrangerCoolDowns::parseRefusal(message);
    }
    // The cause a host's ending answer ("cancelled", "expired", "invalid") names,
    // read from its own wording; unspecified for any other text.
    static MacWorkspaceOutcomeReason outcomeReasonOfHostAnswer(std::string_view state,
                                                               std::string_view message) {
        return MacUnifiedPairingRoom::outcomeReasonOfHostAnswer(state, message);
    }

    // Preloads trust, then starts the listener; `onReady` gets the bound port once
    // the endpoint is built. Throws the trust store's error or the listener's.
    void startListener(std::uint16_t port, ReadyCallback onReady = {}) {
        listenerRoom_->start(port, std::move(onReady));
    }
    void setDiscoverable(bool enabled) { listenerRoom_->setDiscoverable(enabled); }
    bool isDiscoverable() const { return listenerRoom_->isDiscoverable(); }
    std::optional<WorkspaceQRInvitation>
    makeWorkspaceQRInvitation(std::optional<WorkspaceEntryIntent> journeyHint) {
        return listenerRoom_->makeQRInvitation(journeyHint);
    }
    void revokeWorkspaceQRInvitation() { listenerRoom_->revokeQRInvitation(); }
    void receiveDiscoveryResolve(const DnsSdWorkspaceIdentityResolve& resolve,
                                 const ConnectionPointer& connection) {
        listenerRoom_->receiveDiscoveryResolve(resolve, connection);
    }
    // Where readiness looks for publishable addresses; none: the system's. Set it
    // before the listener starts.
    void setHostInterfaceSource(std::shared_ptr<const platform::NetworkInterfaceSource> source) {
        listenerRoom_->setHostInterfaceSource(std::move(source));
    }
    std::optional<MacWorkspaceEndpointContract> listenerEndpoint() const { return listenerRoom_->endpoint(); }
    std::optional<std::uint16_t> listenerPort() const { return listenerRoom_->port(); }
    // Counts an accepted connection's completed handshake (for the abandoned
    // ones); always true.
    bool admitIncomingHandshake(const ConnectionPointer& connection) {
        return admission_->admitIncomingHandshake(connection);
    }
    // Asked before the listener answers a hello that parsed, from that address.
    SecureChannelV1HandshakeAdmission admitIncomingHandshakeHello(const std::string& address) {
        return admission_->admitIncomingHandshakeHello(address);
    }
    // What a request refused as "busy" is told: a workspace, or a request waiting.
    std::string_view busyRefusalText() const { return admission_->busyRefusalText(); }
    // A device id and identity-key fingerprint of an active trust record.
    bool isTrustedIncomingPeer(const std::string& deviceID, const std::string& fingerprint) {
        return admission_->isTrustedIncomingPeer(deviceID, fingerprint);
    }

    // The user's decisions (Pairing/).
    MacWorkspaceTransition allowIncomingRequest() { return pairing_->allowIncomingRequest(); }
    MacWorkspaceTransition denyIncomingRequest() { return pairing_->denyIncomingRequest(); }
    MacWorkspaceTransition confirmPairingAsClient() { return pairing_->confirmPairingAsClient(); }
    MacWorkspaceTransition cancelCurrentRequest() { return pairing_->cancelCurrentRequest(); }
    MacWorkspaceTransition endWorkspace() { return pairing_->endWorkspace(); }
    // Ends an active or recovering workspace; otherwise cancels the current request.
    MacWorkspaceTransition endOrCancelCurrent() { return pairing_->endOrCancelCurrent(); }
    std::vector<MacUnifiedTrustedDevice> trustedDevices() { return pairing_->trustedDevices(); }
    bool revokeTrust(const std::string& deviceID) { return pairing_->revokeTrust(deviceID); }

    // Begins a workspace with this machine as client.
    MacWorkspaceTransition connect(const MacUnifiedNearbyDesktop& desktop,
                                   std::optional<WorkspaceEntryIntent> journeyHint = std::nullopt) {
        return outgoing_->connect(desktop, journeyHint);
    }

    // Frames that arrive after the fact.
    static bool isExactWorkspaceEndAcknowledgement(const MacUnifiedWorkspaceStateFrame& frame,
                                                   const std::optional<MacWorkspaceLease>& recentlyEndedLease,
                                                   bool sameConnection) {
        return MacUnifiedPairingRoom::isExactWorkspaceEndAcknowledgement(frame, recentlyEndedLease,
                                                                         sameConnection);
    }
    static bool
    shouldAbsorbRecentlyEndedWorkspaceError(const std::exception& error,
                                            const std::optional<MacWorkspaceLease>& recentlyEndedLease,
                                            bool sameConnection) {
        return MacUnifiedPairingRoom::shouldAbsorbRecentlyEndedWorkspaceError(error, recentlyEndedLease,
                                                                              sameConnection);
    }

    // ==== Main road (end) ====

    // ==== What the application model reads (MacUnifiedWorkspaceService+AppModel.cpp) (begin) ====
    // The readiness the host capabilities were last computed from; the camera section
    // holds the other camera answers the model reads.
    MacUnifiedCameraReceiverReadiness cameraReceiverReadiness() const;
    // ==== What the application model reads (end) ====

protected:
    MacUnifiedWorkspaceService(MacUnifiedDeviceIdentity identity, std::string displayName,
                               std::shared_ptr<MacDesktopWorkspaceCoordinator> coordinator,
                               std::shared_ptr<MacUnifiedTrustRegistry> trustRegistry,
                               std::int64_t initialScreenTargetFPS,
                               const std::vector<std::string>& clientCapabilities,
                               MacUnifiedCameraReceiverReadiness cameraReceiverReadiness,
                               std::shared_ptr<MacUnifiedCameraFramePublishing> cameraSinkPublisher,
                               Environment environment, SecureChannelV1ControlConfiguration secureChannel,
                               std::shared_ptr<MacWorkspaceSessionHistory> sessionHistory,
                               MacUnifiedWorkspaceServiceDependencies dependencies);

public:
    // The listener, made on first use (the accessor takes no lock; only the
    // listener start, the discoverability switch and the stops use it).
    const std::shared_ptr<MacUnifiedWorkspaceListener>& listener() { return listenerRoom_->listener(); }
    bool hasListener() const { return listenerRoom_->hasListener(); }

    // Runs the body while holding the lock (for the other operation groups).
    template <class Body> decltype(auto) withLock(Body&& body) const {
        std::lock_guard guard(lock_);
        return body();
    }
    template <class Body> decltype(auto) withScreenStartLifecycleLock(Body&& body) const {
        std::lock_guard guard(screenStartLifecycleLock_);
        return body();
    }

    // A registered room (MacUnifiedWorkspaceRooms.hpp), by its type: the service's own
    // steps, and callers reaching an operation of a room the service keeps no forward for.
    template <class Room> Room& room() const { return rooms_.template get<Room>(); }

private:
    friend struct MacUnifiedWorkspaceServiceTestAccess; // tests set the fields other groups own

    // The rooms that declare steps on the receive path (Rooms/MacUnifiedReceiveSteps.hpp),
    // in the registry's order: true as soon as one's `step` is; the rooms after it are
    // not asked.
    template <class Step> bool anyReceiveSteps(const Step& step) const {
        return std::apply([&](auto*... rooms) { return (receiveStepOf(*rooms, step) || ...); }, rooms_.all());
    }
    template <class Room, class Step> static bool receiveStepOf(Room& room, const Step& step) {
        if constexpr (std::is_base_of_v<MacUnifiedReceiveSteps, Room>) {
            return step(static_cast<MacUnifiedReceiveSteps&>(room));
        } else {
            return false;
        }
    }
    // A new connection's events are about to reach the service: every such room hears it.
    void routedToTheRooms(const ConnectionPointer& connection) const {
        anyReceiveSteps([&](MacUnifiedReceiveSteps& steps) {
            steps.connectionRouted(connection);
            return false;
        });
    }

    platform::RandomSource& random() const { return *random_; }

    void connectionClosed(const ConnectionPointer& connection,
                          const std::optional<platform::NetworkError>& error);
    // A dialled host that does not answer within seconds is told as out of reach,
    // whether its port refuses, its address has no route or nothing answers there.
    static constexpr double unreachableTimeout = 8;
    void armUnreachableDeadline(const ConnectionPointer& connection);
    void giveUpUnreachedHost(const ConnectionPointer& connection);
    // The row context: the run identifier (when one can be derived) in the details,
    // the session identifier, and the correlation identifier to use.
    struct RowContext {
        std::string sessionID;
        std::string correlationID;
    };
    RowContext rowContext(DiagnosticDetails& details, const std::optional<std::string>& correlationID) const;

    template <class Step> void forEachRoom(Step&& step) const { rooms_.forEach(std::forward<Step>(step)); }

    // Stored state. Fields guarded by `lock_` unless they have a lock of their own
    // or never change after construction.
    MacUnifiedDeviceIdentity identity_;
    std::string displayName_;
    std::shared_ptr<MacDesktopWorkspaceCoordinator> coordinator_;
    std::unique_ptr<MacUnifiedScreenCoordinator> screenCoordinator_;
    std::unique_ptr<MacUnifiedViewerCoordinator> viewerCoordinator_;
    std::unique_ptr<MacUnifiedFeatureCoordinator> featureCoordinator_;
    std::shared_ptr<MacUnifiedDiagnosticLog> diagnostics_;
    std::shared_ptr<MacUnifiedTrustRegistry> trustRegistry_;
    std::vector<std::string> clientCapabilities_;
    std::vector<std::string> hostCapabilities_;
    SecureChannelV1ControlConfiguration secureChannel_;
    Environment environment_;

    mutable std::mutex lock_;
    mutable std::mutex screenStartLifecycleLock_;
    // Held from the coordinator taking an incoming request until its connection is
    // adopted and answered "pending", and by the host's allow and deny: a decision
    // never meets the request without its connection, and its answer follows the
    // pending one. Taken before every other lock here; nothing under it emits.
    mutable std::mutex requestDecisionLock_;
    // Run after the coordinator took a request, and when a decision finds that lock
    // held. Empty outside tests.
    std::function<void()> requestAdmissionAfterReceive_;
    std::function<void()> requestDecisionWaitsForAdmission_;

    ConnectionPointer activeConnection_;
    std::optional<MacUnifiedActiveConnectionLifecycle> activeConnectionLifecycle_;
    std::uint64_t activeConnectionGeneration_ = 0;
    std::map<ConnectionID, ConnectionPointer> pendingConnections_;
    std::map<ConnectionID, DnsSdWorkspaceIdentityResolve> pendingDiscoveryResolves_;
    std::optional<std::string> pendingQRInvitationToken_;
    std::optional<std::string> pendingPeerBindingKey_;
    std::vector<std::string> pendingPeerCapabilities_;


    // The handlers, the availability and the serial publication steps.
    std::unique_ptr<MacUnifiedWorkspacePublisher> publisher_;
    std::optional<MacWorkspaceLease> recentlyEndedWorkspaceLease_;
    std::optional<ConnectionID> recentlyEndedWorkspaceConnectionID_;

    std::unique_ptr<MacUnifiedOutgoingRequest> outgoing_;

    // The listener and discovery (Listener/).
    std::unique_ptr<MacUnifiedListenerRoom> listenerRoom_;
    std::shared_ptr<platform::RandomSource> random_;
    std::function<TimePoint()> now_;
    double recoveryTimeout_;

    // ==== Main road: private (begin) ====
    void receiveRequest(const MacUnifiedWorkspaceRequestFrame& request, const ConnectionPointer& connection) {
        admission_->receiveRequest(request, connection);
    }
    // The request's frames (Pairing/).
    void receiveState(const MacUnifiedWorkspaceStateFrame& frame, const ConnectionPointer& connection) {
        pairing_->receiveState(frame, connection);
    }
    void receiveConfirmation(const MacUnifiedWorkspaceConfirmFrame& frame,
                             const ConnectionPointer& connection) {
        pairing_->receiveConfirmation(frame, connection);
    }
    void receiveCancellation(const MacUnifiedWorkspaceCancelFrame& frame) {
        pairing_->receiveCancellation(frame);
    }
    // `quit`: the peer said its application is quitting.
    void applyRemoteWorkspaceEnd(const std::string& sessionID, const std::string& connectionInstanceID,
                                 bool acknowledge, bool quit = false) {
        pairing_->applyRemoteWorkspaceEnd(sessionID, connectionInstanceID, acknowledge, quit);
    }
    void receiveKeepAlive(const MacUnifiedWorkspaceKeepAliveFrame& frame, const Bytes& payload,
                          const ConnectionPointer& connection);
    void dispatch(const MacUnifiedWorkspaceFrameType& frame, const Bytes& payload,
                  const ConnectionPointer& connection);
    // `decoded`: the frame, when it decoded before it was refused (Reception/MacUnifiedFrameRejection).
    void rejectFrame(const std::exception& error, const std::string& frameType,
                     const ConnectionPointer& connection, const MacUnifiedWorkspaceFrameType* decoded) {
        frameRejection_->reject(error, frameType, connection, decoded);
    }
    // What the frame rejection is handed (MacUnifiedFrameRejectionHost;
    // MacUnifiedWorkspaceService+FrameRejectionHost.cpp).
    bool isPendingConnectionLocked(ConnectionID connection) const override {
        return pendingConnections_.contains(connection);
    }
    bool passFrameRowThrottle(const std::string& kind, std::size_t& suppressed) override {
        return passRowThrottle(kind, suppressed);
    }
    bool absorbRetiredFileFrame(const MacUnifiedFeatureFrame& frame) override {
        return anyReceiveSteps([&](MacUnifiedReceiveSteps& steps) { return steps.absorbRetired(frame); });
    }
    bool absorbFrameAfterRecentEnd(const std::exception& error, const ConnectionPointer& connection) override;
    // A workspace left recovering ends as lost once its recovery time runs out.
    void armRecoveryExpiry(const MacDesktopWorkspaceSnapshot& lost);
    void expireRecovery(const std::string& sessionID, const std::string& connectionInstanceID);
    // Nothing resumes a lost workspace, so it gives way when its own peer (the same
    // device, proven by the same identity key) and this machine try again, whichever
    // side asks. True when the machine is free now.
    bool endLostWorkspaceOf(const std::string& peerDeviceID, const std::optional<std::string>& identityFingerprint,
                            std::string_view askedBy, const std::optional<std::string>& newRequestID) override;
    // True when a row of this kind may be written now (at most one a second);
    // `suppressed` gets how many were held back since the last.
    bool passRowThrottle(const std::string& kind, std::size_t& suppressed) {
        return admission_->passRowThrottle(kind, suppressed);
    }
    // The client closes a request whose host it cannot believe.
    void failOutgoingRequestAsClient(const ConnectionPointer& connection, MacWorkspaceOutcome outcome,
                                     std::string_view reasonCode) {
        pairing_->failOutgoingRequestAsClient(connection, outcome, reasonCode);
    }
    // What the outgoing request is handed (MacUnifiedOutgoingHost;
    // MacUnifiedWorkspaceService+OutgoingHost.cpp).
    const SecureChannelV1ControlConfiguration& secureChannel() const override { return secureChannel_; }
    bool adoptOutgoingConnectionLocked(const ConnectionPointer& connection,
                                       MacUnifiedActiveConnectionLifecycle lifecycle,
                                       std::optional<std::string> peerBindingKey,
                                       const std::vector<std::string>& peerCapabilities) override;
    void resetClientPairingWindowLocked() override { pairing_->forgetShownPairingCodeLocked(); }
    void closeUnbelievedHost(const ConnectionPointer& connection, MacWorkspaceOutcome outcome,
                             std::string_view reasonCode) override {
        failOutgoingRequestAsClient(connection, outcome, reasonCode);
    }
    void checkFileBinaryPacketsOnStage(const ConnectionPointer& connection) override {
        routedToTheRooms(connection);
    }
    // Keeps why the request failed, before the snapshot that shows it is published.
    void noteOutcomeReason(const std::optional<std::string>& requestID, MacWorkspaceOutcomeReason reason) {
        pairing_->noteOutcomeReason(requestID, std::move(reason));
    }
    // The secure-channel settings of accepted connections: this machine's, with
    // the handshake budget.
    SecureChannelV1ControlConfiguration listenerSecureChannel() override {
        return admission_->listenerSecureChannel();
    }
    void settleIncomingHandshake(ConnectionID connection) { admission_->settleIncomingHandshake(connection); }
    // Starts or lengthens the cool-down of the proven identity and address of an untrusted
    // request that ended unanswered or denied.
    void holdBackStranger(const MacDesktopWorkspaceSnapshot& snapshot, const ConnectionPointer& connection) {
        admission_->holdBackStranger(snapshot, connection);
    }

    // What the listener room asks (MacUnifiedWorkspaceService+ListenerHost.cpp).
    void prepareTrust() override;
    bool canSignInvitations() const override;
    std::string signingFingerprint() const override;
    bool awaitsDiscoveryResolveLocked(ConnectionID connection) const override;
    void recordDiscoveryResolveLocked(ConnectionID connection,
                                      const DnsSdWorkspaceIdentityResolve& resolve) override;

    // The handlers of later feature groups; until they exist their frames are refused.
    // receiveFeatureCore: declared with the feature dispatch below.

    // ---- What the pairing room is handed (MacUnifiedPairingHost; +PairingHost.cpp) ----
    std::unique_lock<std::mutex> lockRequestDecision() override;
    std::optional<std::string> pendingPeerBindingKeyLocked() const override { return pendingPeerBindingKey_; }
    void setPendingPeerBindingKeyLocked(std::optional<std::string> bindingKey) override {
        pendingPeerBindingKey_ = std::move(bindingKey);
    }
    std::optional<std::string> pendingQRInvitationTokenLocked() const override {
        return pendingQRInvitationToken_;
    }
    void consumeQRInvitation(const std::optional<std::string>& token) override {
        listenerRoom_->consumeQRInvitation(token);
    }
    MacUnifiedTrustRegistry& trustRegistry() const override { return *trustRegistry_; }
    void settleAnsweredHandshake(ConnectionID connection) override { settleIncomingHandshake(connection); }
    void holdBackDeniedStranger(const MacDesktopWorkspaceSnapshot& snapshot,
                                const ConnectionPointer& connection) override {
        holdBackStranger(snapshot, connection);
    }
    std::optional<MacUnifiedWorkspaceStateFrame>
    workspaceStateFrame(const MacDesktopWorkspaceSnapshot& snapshot, std::string_view state,
                        std::string_view message) const override {
        return stateFrame(snapshot, state, message);
    }
    void dropActiveConnection(bool cancel) override { clearActiveConnection(cancel); }
    void closeGracefully(const ConnectionPointer& connection) override { gracefullyClose(connection); }
    ConnectionPointer
    beginWorkspaceEndAssumingScreenStartLifecycleLock(const MacDesktopWorkspaceSnapshot& ending) override;
    void finishWorkspaceEndAssumingScreenStartLifecycleLock() override {
        detachActiveConnectionAssumingScreenStartLifecycleLock();
    }
    void rememberRecentlyEndedWorkspace(const MacWorkspaceLease& lease,
                                        const ConnectionPointer& connection) override;
    void emitWorkspaceSnapshot() override { emitSnapshot(); }

    std::unique_ptr<MacUnifiedPairingRoom> pairing_;

    // Request admission and the pending connections' places (Admission/), made in the constructor.
    std::unique_ptr<MacUnifiedRequestAdmission> admission_;
    std::unique_ptr<MacUnifiedPendingConnections> pendingPlaces_;

    // ---- For admission (MacUnifiedAdmissionHost, MacUnifiedWorkspaceService+AdmissionHost.cpp) ----
    const std::map<ConnectionID, ConnectionPointer>& pendingConnectionsLocked() const override {
        return pendingConnections_;
    }
    void addPendingConnectionLocked(const ConnectionPointer& connection) override {
        pendingConnections_[connection->identity()] = connection;
    }
    void forgetPendingConnectionLocked(ConnectionID connection) override;
    void routeIncomingConnectionEvents(const ConnectionPointer& connection) override;
    void notePendingConnectionAsked(ConnectionID connection) override {
        pendingPlaces_->noteAsked(connection);
    }
    std::optional<std::uint16_t> listenerPortLocked() const override { return listenerRoom_->portLocked(); }
    std::vector<std::string> advertisedHostCapabilities() const override { return hostCapabilities(); }
    bool claimDiscoveryResolveLocked(ConnectionID connection,
                                     const MacUnifiedWorkspaceRequestFrame& request) override;
    std::string qrInvitationAdmission(const std::string& token,
                                      const std::optional<std::string>& journey) override;
    SecureChannelV1ControlConfiguration secureChannelConfiguration() const override { return secureChannel_; }
    std::mutex& requestDecisionLock() const override { return requestDecisionLock_; }
    void requestReceivedByCoordinator() override;
    bool adoptIncomingRequestConnection(const ConnectionPointer& connection,
                                        const MacUnifiedWorkspaceRequestFrame& request) override;
    void detachActiveConnectionIfStill(const ConnectionPointer& connection) override;
    void clearActiveConnectionWithoutCancel() override { clearActiveConnection(false); }
    std::optional<MacUnifiedWorkspaceStateFrame>
    requestStateFrame(const MacDesktopWorkspaceSnapshot& snapshot, std::string_view state,
                      std::string_view message) const override {
        return stateFrame(snapshot, state, message);
    }
    void publishSnapshot() override { emitSnapshot(); }
    MacWorkspaceTransition endWorkspaceInTheWay() override { return endWorkspace(); }
    bool endLostWorkspaceFor(const std::string& peerDeviceID,
                             const std::optional<std::string>& identityFingerprint, std::string_view askedBy,
                             const std::optional<std::string>& newRequestID) override {
        return endLostWorkspaceOf(peerDeviceID, identityFingerprint, askedBy, newRequestID);
    }

    std::unique_ptr<MacUnifiedFrameRejection> frameRejection_;
    // ==== Main road: private (end) ====

    // ==== Feature dispatch, service stop and termination (begin) ====
public:
    // Withdraws the service from the network and stops every feature; neither
    // ends the workspace on the wire nor changes the workspace coordinator.
    void stop();
    // After stop() (a service not stopped is stopped first): every part forgets the
    // session it served, so the next one runs as on a fresh service
    // (MacUnifiedWorkspaceService+Reset.cpp says what stays).
    void reset();
    // stop(), then every room's releaseForTermination() (the hosted screen's and the
    // signature pad's streams, once more); throws MacTerminationCleanupFailure naming
    // those that could not be released.
    void prepareForApplicationTermination();

    bool decideClipboardImage(bool accepted) { return room<MacUnifiedClipboardRoom>().decideImage(accepted); }

    // ==== Camera, both roles (Rooms/Camera) (begin) ====
    // All five readiness flags, a sink publisher and "camera.virtual.receive" advertised.
    bool cameraCanPublishVirtual() const { return room<MacUnifiedCameraRoom>().canPublishVirtual(); }
    bool cameraUsesDirectOutput() const { return room<MacUnifiedCameraRoom>().usesDirectOutput(); }
    std::vector<std::string> cameraSourceCapabilities() const {
        return room<MacUnifiedCameraRoom>().sourceCapabilities();
    }
    bool cameraSupportsDirectSource() const { return room<MacUnifiedCameraRoom>().supportsDirectSource(); }
    std::optional<WorkspaceCameraRequest> activeCameraRequest() const {
        return room<MacUnifiedCameraRoom>().activeRequest();
    }
    // Applies new readiness while no workspace exists; false (nothing changed)
    // otherwise, or when the sink stream cannot be found although all flags hold.
    bool updateCameraReceiverReadiness(const MacUnifiedCameraReceiverReadiness& readiness) {
        return room<MacUnifiedCameraRoom>().updateReadiness(readiness);
    }
    // A peer's request: recorded and shown, or answered "unsupported" / "busy".
    // Throws the owner and role refusals and a failed send.
    void receiveCameraRequest(const WorkspaceCameraRequest& request) {
        room<MacUnifiedCameraRoom>().receiveRequest(request);
    }
    // The user's answer to the recorded request; with a direct publisher the
    // frames go to it instead of the virtual camera. True when carried out.
    bool decideCamera(bool allowed, std::shared_ptr<MacUnifiedCameraFramePublishing> directPublisher) {
        return room<MacUnifiedCameraRoom>().decide(allowed, std::move(directPublisher));
    }
    // The direct window showed its first frame of the operation.
    void directCameraFramePresented(const std::string& operationID, const std::string& streamID) {
        room<MacUnifiedCameraRoom>().directFramePresented(operationID, streamID);
    }
    // The user's pause and resume (receiver role): true when the command was sent
    // (and, for resume, the fresh receiver prepared).
    bool pauseCamera() { return room<MacUnifiedCameraRoom>().pause(); }
    bool resumeCamera() { return room<MacUnifiedCameraRoom>().resume(); }
    // Stops the current operation in either role; true when carried out.
    bool stopCamera(const std::string& reason) { return room<MacUnifiedCameraRoom>().stop(reason); }
    // The direct window was closed or stopped by the user.
    void stopDirectCamera(const std::string& operationID, const std::string& streamID) {
        room<MacUnifiedCameraRoom>().stopDirect(operationID, streamID);
    }
    // Source role: asks the host to receive this machine's camera. Returns the sent request.
    WorkspaceCameraRequest requestCamera(std::int64_t width, std::int64_t height, std::int64_t targetFPS) {
        return room<MacUnifiedCameraRoom>().request(width, height, targetFPS);
    }
    bool isRetainingScreenBroadcast() const {
        return room<MacUnifiedCameraRoom>().isRetainingScreenBroadcast();
    }
    bool didEndRetainedScreenBroadcastForRecovery() const {
        return room<MacUnifiedCameraRoom>().didEndRetainedScreenBroadcastForRecovery();
    }
    // The network source of this machine's own camera (source role).
    const std::shared_ptr<MacCameraNetworkSourceSession>& cameraSource() const {
        return room<MacUnifiedCameraRoom>().source();
    }

    void setCameraSnapshot(MacUnifiedCameraSnapshot snapshot) {
        room<MacUnifiedCameraRoom>().setSnapshot(std::move(snapshot));
    }
    // ==== Camera (end) ====

    // ==== Signature pad (Rooms/SignaturePad) (begin) ====
    // Locks the region (root-window points on `displayID`), starts its stream,
    // offers it to the peer and waits for the peer's confirmation. Strokes go to
    // `targetProcessIdentifier`, or to the frontmost application when none is
    // given. Blocks up to the stream's start-up time; call it off the main thread.
    MacUnifiedSignaturePadTransition startSignaturePad(const platform::Rect& region, std::uint32_t displayID,
                                                       std::optional<std::int32_t> targetProcessIdentifier) {
        return room<MacUnifiedSignaturePadRoom>().start(region, displayID, targetProcessIdentifier);
    }
    // The user's stop ("user_stop"), telling the peer. `expectedOffer`: the
    // operation the user means, which must still be the running one.
    MacUnifiedSignaturePadTransition
    stopSignaturePad(std::string_view reason, const std::optional<SignaturePadOfferFrame>& expectedOffer) {
        return room<MacUnifiedSignaturePadRoom>().stop(reason, true, expectedOffer);
    }
    // The one stop every ending goes through.
    MacUnifiedSignaturePadTransition
    stopSignaturePad(std::string_view reason, bool notifyPeer,
                     const std::optional<SignaturePadOfferFrame>& expectedOffer) {
        return room<MacUnifiedSignaturePadRoom>().stop(reason, notifyPeer, expectedOffer);
    }
    // The locked region of the running operation.
    std::optional<MacUnifiedSignaturePadRegion> activeSignaturePadRegion() const {
        return room<MacUnifiedSignaturePadRoom>().activeRegion();
    }
    // ==== Signature pad (end) ====

    // ==== Support reports (Rooms/Support) (begin) ====
    // Asks the mobile peer of the workspace this Mac hosts for its contribution to the
    // report and waits for it. Returns at once; the completion is called exactly once,
    // on another thread, with the contribution or with none (every reason for none is
    // a diagnostic row). It must not throw.
    void requestMobileSupportContribution(std::string reportID, SupportContributionContinuation completion) {
        room<MacUnifiedSupportRoom>().requestContribution(std::move(reportID), std::move(completion));
    }
    // ==== Support reports (end) ====

private:
    friend struct MacUnifiedFeatureDispatchTestAccess; // tests stand in for the feature groups
    friend struct MacUnifiedSignaturePadServiceTestAccess; // tests replace the region stream and injector

    // One received feature frame of the active workspace, already checked to
    // have come on the active connection. Throws the refusals of the dispatch
    // and passes on those of the handlers.
    void receiveFeatureCore(const MacUnifiedFeatureFrame& frame);
    // What stop() and prepareForApplicationTermination() share.
    void tearDownService();
    // Tells the peer of an established workspace, before the teardown cancels the
    // connection, that this application quits; waits a bounded time for the frame to leave.
    void tellPeerOfTermination();

    // ==== Feature dispatch, service stop and termination (end) ====

    // ==== The rooms (MacUnifiedWorkspaceRooms.hpp) ====
    // Declared last, so let go before the state their steps use; the files room goes
    // first of them (the destructor), its write stage stopping before the rest.
    MacUnifiedWorkspaceRooms rooms_;
};

} // namespace quandrel
