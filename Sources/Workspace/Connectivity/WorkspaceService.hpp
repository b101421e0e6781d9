#pragma once

// The host side of a workspace: one object per process that owns the pending and
// active workspace connections, the feature coordinators and the runtimes that do
// the media work. It is the façade the application, the harness and the tests call:
// the main road's parts (Listener/, Admission/, Pairing/, Outgoing/, Publication/,
// Reception/) and the feature rooms (Rooms/<Feature>/) do the work behind one-line
// forwards, each reaching the service through the basics
// (WorkspaceRoomHost) and a host interface of its own, which the service
// implements here and in WorkspaceService+<Part>Host.cpp. What stays here:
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
#include "Core/Camera/CameraNetworkSourceSession.hpp"
#include "Core/Camera/WorkspaceCameraFrames.hpp"
#include "Core/Diagnostics/DiagnosticEventLog.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery.hpp"
#include "Core/Discovery/WorkspaceQRInvitation.hpp"
#include "Core/Discovery/WorkspaceQRInvitationRegistry.hpp"
#include "Core/Display/VirtualDisplayStreamHost.hpp"
#include "Core/FileTransfer/FileSendCompletionEvidence.hpp"
#include "Core/Protocol/RecentFileOperationOwners.hpp"
#include "Core/SecureChannelV1/SecureChannelV1ControlConfiguration.hpp"
#include "Core/SignaturePad/SignaturePadProtocol.hpp"
#include "Core/Support/SupportReportProtocol+Frames.hpp"
#include "Core/TabletClient/TabletViewerLifecycle.hpp"
#include "Workspace/Camera/CameraReceiverReadiness.hpp"
#include "Workspace/Camera/CameraReceiverRuntime.hpp"
#include "Workspace/Camera/CameraSinkPublisher.hpp"
#include "Workspace/Clipboard/ClipboardPullSource.hpp"
#include "Workspace/Connectivity/Admission/AdmissionHost.hpp"
#include "Workspace/Connectivity/Admission/HandshakeBudget.hpp"
#include "Workspace/Connectivity/Admission/PendingConnections.hpp"
#include "Workspace/Connectivity/Admission/RequestAdmission.hpp"
#include "Workspace/Connectivity/Basics/SerialPublication.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceRoomHost.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceServiceTypes.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceTransport.hpp"
#include "Workspace/Connectivity/Listener/ListenerHost.hpp"
#include "Workspace/Connectivity/Listener/ConnectionListener.hpp"
#include "Workspace/Connectivity/WorkspaceRooms.hpp"
#include "Workspace/Connectivity/Outgoing/OutgoingRequest.hpp"
#include "Workspace/Connectivity/Pairing/PairingDesk.hpp"
#include "Workspace/Connectivity/Publication/WorkspacePublisher.hpp"
#include "Workspace/Connectivity/Reception/FrameRejection.hpp"
#include "Workspace/Connectivity/Rooms/ReceiveSteps.hpp"
#include "Workspace/Diagnostics/DiagnosticLog.hpp"
#include "Workspace/Features/ControlLatencyTelemetry.hpp"
#include "Workspace/Features/FeatureRuntime.hpp"
#include "Workspace/Features/FeatureWireContracts+Clipboard.hpp"
#include "Workspace/Features/FeatureWireContracts+Control.hpp"
#include "Workspace/Features/FeatureWireContracts.hpp"
#include "Workspace/FileTransfer/FileReceiveOperation.hpp"
#include "Workspace/FileTransfer/FileSendOperation.hpp"
#include "Workspace/Identity/DeviceIdentityStore.hpp"
#include "Workspace/Input/ControlInjector.hpp"
#include "Workspace/Screen/HostScreenStartDeadline.hpp"
#include "Workspace/Screen/HostScreenRuntime.hpp"
#include "Workspace/Screen/Screen.hpp"
#include "Workspace/Screen/ScreenCoordinator.hpp"
#include "Workspace/Screen/WindowReturn.hpp"
#include "Workspace/SignaturePad/SignaturePadRegion.hpp"
#include "Workspace/SignaturePad/SignaturePadRuntime.hpp"
#include "Workspace/Support/WorkspaceSessionHistory.hpp"
#include "Workspace/Trust/TrustRegistry.hpp"
#include "Workspace/Viewer/Viewer.hpp"
#include "Workspace/Workspace/DesktopWorkspaceCoordinator.hpp"
#include "Workspace/Workspace/WorkspaceWireContracts.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"
// main road
#include "Platform/Network/Interfaces.hpp"
#include "Workspace/Discovery/Discovery+Nearby.hpp"
#include "Workspace/Discovery/Discovery.hpp"
#include "Workspace/Connectivity/Reception/WorkspaceWireContracts+Validator.hpp"
// feature dispatch, service stop
#include "Core/Clipboard/ClipboardImageTransfer+Operations.hpp"
#include "Core/Clipboard/ClipboardPullTransfer+State.hpp"
#include "Workspace/Features/FeatureWireContracts+Validator.hpp"
#include "Workspace/Workspace/TerminationCleanupFailure.hpp"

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
struct WorkspaceServiceDependencies {
    // Uptime in seconds, for the screen deadlines; none: CLOCK_MONOTONIC.
    std::function<double()> uptime;
    // Runs a job on another thread after a delay in seconds; none: a timer that
    // hands the job to the utility pool.
    std::function<ScheduledJob(double seconds, std::function<void()> job)> schedule;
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
    FileReceiveEnvironment fileReceive;
    // The diagnostic log; none: the default Apple log.
    std::shared_ptr<DiagnosticLog> diagnostics;
    // This machine's camera for the source role; none: the system's (V4L2).
    std::shared_ptr<platform::CameraCaptureBackend> cameraCapture;
    // Finds the virtual camera's sink publisher when the readiness says it is
    // installed; none: CameraSinkPublisher::current().
    std::function<std::shared_ptr<CameraFramePublishing>()> cameraSinkPublisherLookup;
    // The signature pad's rights, frontmost application and displays.
    SignaturePadSystem signaturePad;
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

class WorkspaceService final : public std::enable_shared_from_this<WorkspaceService>,
                                         public WorkspaceRoomHost,
                                         public CameraRoomHost,
                                         public ControlRoomHost,
                                         public FilesRoomHost,
                                         public ScreenRoomHost,
                                         public SignaturePadRoomHost,
                                         public ViewerRoomHost,
                                         public PairingHost,
                                         public AdmissionHost,
                                         public OutgoingHost,
                                         public PublicationHost,
                                         public FrameRejectionHost,
                                         public ListenerHost {
public:
    using Environment = std::map<std::string, std::string>;
    using TimePoint = std::chrono::system_clock::time_point;
    using ConnectionPointer = WorkspaceConnection::Pointer;
    using ConnectionID = std::uint64_t;

    // The publisher keeps these handlers (Publication/).
    using SnapshotHandler = WorkspacePublisher::SnapshotHandler;
    using NoticeHandler = WorkspacePublisher::NoticeHandler;
    using ScreenHandler = WorkspacePublisher::ScreenHandler;
    using ViewerHandler = WorkspacePublisher::ViewerHandler;
    using FeatureHandler = WorkspacePublisher::FeatureHandler;
    using VerifiedTransferHandler = WorkspacePublisher::VerifiedTransferHandler;
    using AvailabilityHandler = WorkspacePublisher::AvailabilityHandler;
    using CameraHandler = std::function<void(const CameraSnapshot&)>;
    using PendingIncidentHandler = std::function<void(const SupportIncidentPendingNotice&)>;
    // Resumed once: with the peer's contribution, or with none.
    using SupportContributionContinuation = std::function<void(std::optional<SupportReportContribution>)>;

    static constexpr double gracefulCloseDelay = 0.15; // seconds

    // The places of accepted connections that are not active (Admission/).
    static constexpr auto maximumPendingConnections = PendingConnections::maximumPendingConnections;
    static constexpr auto maximumPendingConnectionsPerAddress =
        PendingConnections::maximumPendingConnectionsPerAddress;
    static constexpr auto pendingConnectionGrace = PendingConnections::pendingConnectionGrace;
    static constexpr auto pendingConnectionPressure = PendingConnections::pendingConnectionPressure;
    // A keep-alive is not echoed while this much is queued for the peer unread.
    static constexpr std::size_t keepAliveEchoBacklogLimit = 1'048'576;
    // The notice of rejected frames comes at most this often.
    static constexpr double rejectionNoticeInterval = FrameRejection::rejectionNoticeInterval;
    static constexpr std::string_view cursorDiagnosticsVariable = ControlRoom::cursorDiagnosticsVariable;

    // Starts nothing and opens no socket; cannot fail.
    static std::shared_ptr<WorkspaceService>
    make(DeviceIdentity identity, std::string displayName,
         std::shared_ptr<DesktopWorkspaceCoordinator> coordinator,
         std::shared_ptr<TrustRegistry> trustRegistry, std::int64_t initialScreenTargetFPS,
         const std::vector<std::string>& clientCapabilities,
         CameraReceiverReadiness cameraReceiverReadiness,
         std::shared_ptr<CameraFramePublishing> cameraSinkPublisher, Environment environment,
         SecureChannelV1ControlConfiguration secureChannel,
         std::shared_ptr<WorkspaceSessionHistory> sessionHistory,
         WorkspaceServiceDependencies dependencies = {});

    // Cancels the deferred jobs, stops every runtime (errors ignored), stops the
    // listener and cancels the active and every pending connection. No handler
    // is called and no frame is sent.
    ~WorkspaceService();
    WorkspaceService(const WorkspaceService&) = delete;
    WorkspaceService& operator=(const WorkspaceService&) = delete;

    // ---- Core ----

    // Replaces all nine handlers; an empty one removes its slot's handler.
    void setEventHandlers(SnapshotHandler onSnapshot, NoticeHandler onNotice, ScreenHandler onScreen,
                          ViewerHandler onViewer, FeatureHandler onFeatures,
                          VerifiedTransferHandler onVerifiedTransfer, AvailabilityHandler onAvailability,
                          CameraHandler onCamera, PendingIncidentHandler onPendingIncident);

    ServiceAvailability availability() const override { return publisher_->availability(); }
    // Only a change writes one row ("service"/"availability") and then calls the handler.
    void setAvailability(ServiceAvailability availability) override {
        publisher_->setAvailability(availability);
    }

    const DeviceIdentity& identity() const override { return identity_; }
    const std::string& displayName() const override { return displayName_; }
    DesktopWorkspaceCoordinator& coordinator() const override { return *coordinator_; }
    ScreenCoordinator& screenCoordinator() const override { return *screenCoordinator_; }
    ViewerCoordinator& viewerCoordinator() const override { return *viewerCoordinator_; }
    FeatureCoordinator& featureCoordinator() const override { return *featureCoordinator_; }
    DiagnosticLog& diagnostics() const { return *diagnostics_; }
    // ---- Application model: the log shared with the support report window ----
    std::shared_ptr<DiagnosticLog> sharedDiagnostics() const { return diagnostics_; }
    const std::vector<std::string>& clientCapabilities() const override { return clientCapabilities_; }
    std::vector<std::string> hostCapabilities() const override;
    // This service's DNS-SD instance identifier: 22 URL-safe base64 characters.
    const std::string& discoveryInstanceID() const { return connectionListener_->instanceID(); }
    CameraSnapshot cameraSnapshot() const { return room<CameraRoom>().snapshot(); }
    // Connections accepted and not (yet) active.
    std::size_t pendingConnectionCount() const;
    ConnectionPointer activeConnection() const override;
    std::optional<ActiveConnectionLifecycle> activeConnectionLifecycle() const;
    std::uint64_t activeConnectionGeneration() const;

    // ---- Camera snapshot and analytics accessors ----

    // Whether the peer accepted the current file send (both absent also matches).
    bool fileSendWasAccepted(const std::optional<std::string>& operationID) const {
        return room<FilesRoom>().sendWasAccepted(operationID);
    }
    std::optional<FileMeasurements>
    analyticsFileMeasurements(const std::optional<std::string>& operationID) const {
        return room<FilesRoom>().measurements(operationID);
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

    // Each publishes through its own serial step (Publication/WorkspacePublisher):
    // the workspace state acts once per state version, newest state only, and the
    // feature, screen and viewer handlers see their snapshots in the order read.
    void emitSnapshot() override { publisher_->emitSnapshot(); }
    void publishNewestWorkspaceState() { publisher_->publishNewestWorkspaceState(); }
    void emitFeatures() override { publisher_->emitFeatures(); }
    void emitScreen() override { publisher_->emitScreen(); }
    void emitViewer() override { publisher_->emitViewer(); }
    void emitNotice(const WorkspaceNoticeKind& notice) override { publisher_->emitNotice(notice); }
    // What the publisher is handed (PublicationHost).
    void stopFeaturesForWorkspaceState(bool recovering) override {
        stopFeatureOperations(true, recovering && room<CameraRoom>().isRetainingScreenBroadcast());
    }
    std::vector<std::string> beginActiveWorkspaceLocked() override {
        room<CameraRoom>().forgetRecoveryEndLocked();
        return pendingPeerCapabilities_;
    }

    // None unless the snapshot names request, host and client.
    std::optional<WorkspaceStateFrame> stateFrame(const DesktopWorkspaceSnapshot& snapshot,
                                                            std::string_view state,
                                                            std::string_view message) const override;
    // Six decimal digits from the random source; throws
    // DeviceIdentityStoreError::randomGenerationFailed when it fails.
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
    hostScreenTelemetryDetails(const std::optional<VirtualDisplayStreamHostTelemetry>& telemetry) {
        return ScreenRoom::telemetryDetails(telemetry);
    }
    static DiagnosticDetails screenTopologyDiagnosticDetails(const ScreenOfferFrame& offer,
                                                             std::optional<std::uint32_t> targetDisplayID,
                                                             bool cursorMetadataEnabled) {
        return ScreenRoom::topologyDetails(offer, targetDisplayID, cursorMetadataEnabled);
    }

    // ---- What the feature rooms are handed (WorkspaceRoomHost, Rooms/*/*RoomHost) ----

    std::mutex& serviceLock() const override { return lock_; }
    ConnectionPointer activeConnectionLocked() const override { return activeConnection_; }
    TimePoint now() const override { return now_(); }
    bool pointerHeldByAnotherRoom() const override {
        return anyScreenRoom([](const ScreenEvents& room) { return room.holdsPointer(); });
    }
    void tellRooms(const std::function<void(WorkspaceRoom&)>& event) const override {
        forEachRoom(event);
    }
    void announceScreenOperationEnded(const std::string& screenOperationID) override {
        tellScreenRooms([&](ScreenEvents& room) { room.screenOperationEnded(screenOperationID); });
    }
    bool peerHasCapabilityLocked(std::string_view capability) const override {
        return std::find(pendingPeerCapabilities_.begin(), pendingPeerCapabilities_.end(), capability) !=
               pendingPeerCapabilities_.end();
    }
    // The screen and viewer rooms' (WorkspaceService+ScreenRoom.cpp).
    std::mutex& screenStartLifecycleLock() const override { return screenStartLifecycleLock_; }
    std::optional<ActiveConnectionLifecycle> activeConnectionLifecycleLocked() const override {
        return activeConnectionLifecycle_;
    }
    std::uint64_t activeConnectionGenerationLocked() const override { return activeConnectionGeneration_; }
    std::vector<std::string> peerCapabilitiesLocked() const override { return pendingPeerCapabilities_; }
    std::weak_ptr<WorkspaceRoomHost> weakHost() override { return weak_from_this(); }
    // The camera room's (WorkspaceService+CameraRoom.cpp).
    std::vector<std::string> hostCapabilitiesLocked() const override { return hostCapabilities_; }
    void advertiseCameraReadinessLocked(const CameraReceiverReadiness& readiness) override;
    void endCurrentWorkspace() override;

    // ---- Operations of the feature groups the core calls ----

    // Every payload of every workspace connection.
    void receive(Bytes payload, WorkspaceConnection::Protection protection,
                 const ConnectionPointer& connection) override;
    void stopFeatureOperations(bool reset, bool preserveScreenBroadcast);
    // The viewer of the peer's screen (Rooms/Viewer): a viewer operation on the
    // accepted offer, and its end (`screenStopped`: the host's operation is gone too).
    ViewerTransition openViewer() { return room<ViewerRoom>().open(); }
    ViewerTransition closeViewer(bool screenStopped) {
        return room<ViewerRoom>().close(screenStopped);
    }
    // Ends a pending or active pointer-control operation with the reason; true
    // when there was one.
    bool stopControl(std::string_view reason) { return room<ControlRoom>().stop(reason); }
    // Pointer control (Rooms/Control): as host, whether requests are admitted (off
    // also declines a waiting one) and the user's answer (true only when control
    // became active); as client, asking for control and sending one sample (x, y
    // clamped to 0...1).
    void setControlRequestsEnabled(bool enabled) {
        room<ControlRoom>().setRequestsEnabled(enabled);
    }
    bool decideControl(bool allowed) { return room<ControlRoom>().decide(allowed); }
    bool requestControl() { return room<ControlRoom>().request(); }
    bool sendControlPointer(std::string_view phase, double x, double y) {
        return room<ControlRoom>().sendPointer(phase, x, y);
    }
    // Moving windows back from the Extend display, with a diagnostic row each.
    WindowReturnSnapshot windowReturnSnapshot() const {
        return room<ScreenRoom>().windowReturnSnapshot();
    }
    WindowReturnTransition previewWindowReturn() {
        return room<ScreenRoom>().previewWindowReturn();
    }
    WindowReturnTransition confirmWindowReturn(std::string_view operationID) {
        return room<ScreenRoom>().confirmWindowReturn(operationID);
    }
    void cancelWindowReturn(std::string_view reason) {
        room<ScreenRoom>().cancelWindowReturn(reason);
    }

    // ==== Clipboard text (begin) ====
    // Rooms/Clipboard: text, images, send cancellation and pull.

    using ClipboardBeforeOffer = ClipboardRoom::BeforeOffer;

    // Offers the text under a new "clipboard-" identifier; true when it was written.
    bool sendClipboard(std::string_view text) { return room<ClipboardRoom>().send(text); }
    bool sendClipboard(std::string_view text, const std::string& operationID,
                       const ClipboardBeforeOffer& beforeOffer) {
        return room<ClipboardRoom>().send(text, operationID, beforeOffer);
    }
    // Answers the pending incoming text offer; writes nothing to the pasteboard.
    bool decideClipboard(bool accepted) { return room<ClipboardRoom>().decide(accepted); }
    // The full incoming text while the clipboard phase is accepted.
    std::optional<std::string> acceptedClipboardText() const {
        return room<ClipboardRoom>().acceptedClipboardText();
    }
    // After the caller wrote the accepted text to the pasteboard: tells the peer
    // "applied" (when connected) and records the copy.
    bool completeClipboardCopy() { return room<ClipboardRoom>().completeCopy(); }

    // ==== Clipboard text (end) ====

    // ==== Files (begin) ====
    // The files room (Rooms/Files/FilesRoom.hpp) owns the operations; the
    // steps it asks of the service are in WorkspaceService+FilesRoom.cpp.

    // sendFilesResult without an expected workspace; true only for `sent`; a
    // `failed` result also gives the notice fileSendFailed.
    bool sendFiles(const std::vector<std::filesystem::path>& urls) {
        return room<FilesRoom>().send(urls);
    }
    // Checks, reserves, hashes the selection on the caller's thread (blocking) and
    // writes the offer. `task` is the caller's cancellation, looked at between steps.
    FileSendResult
    sendFilesResult(const std::vector<std::filesystem::path>& urls,
                    const std::optional<DesktopWorkspaceSnapshot>& expectedWorkspace,
                    const platform::TaskCancellation& task = platform::TaskCancellation::never()) {
        return room<FilesRoom>().sendResult(urls, expectedWorkspace, task);
    }
    // 1 GiB when the active connection negotiated large files, else 256 MiB.
    std::int64_t maximumFileTransferBytes() const {
        return room<FilesRoom>().maximumTransferBytes();
    }
    // Answers the waiting incoming offer; an accepted one stages below `receiveRoot`.
    // `expectedOffer`: the offer the user saw, which must still be the waiting one.
    bool decideFiles(bool accepted, const std::filesystem::path& receiveRoot,
                     const std::optional<FileOfferFrame>& expectedOffer) {
        return room<FilesRoom>().decide(accepted, receiveRoot, expectedOffer);
    }
    // Ends the current file operation in either direction, or a send still
    // preparing (without `expectedOwner`); true when something was cancelled.
    bool cancelFileTransfer(std::string_view reason,
                            const std::optional<OperationOwner>& expectedOwner) {
        return room<FilesRoom>().cancel(reason, expectedOwner);
    }

private:
    std::function<void(const std::string& operationID, bool received)>
    verifiedTransferHandlerLocked() const override;
    void rejectReceivedFrame(const std::exception& error, const std::string& frameType,
                             const ConnectionPointer& connection,
                             const WorkspaceFrameType* decoded) override;

public:
    // ==== Files (end) ====
    // ==== Clipboard images, send cancellation and pull (begin) ====

    using ClipboardImageBeforeOffer = ClipboardRoom::BeforeImageOffer;
    // Seconds a cancellation frame may take to be written before the connection is torn down.
    static constexpr double clipboardCancellationWriteDeadline =
        ClipboardRoom::cancellationWriteDeadline;

    // The general pasteboard (the X11 CLIPBOARD selection unless one was set).
    std::shared_ptr<platform::Pasteboard> generalPasteboard() const {
        return room<ClipboardRoom>().generalPasteboard();
    }
    void setGeneralPasteboard(std::shared_ptr<platform::Pasteboard> pasteboard) {
        room<ClipboardRoom>().setGeneralPasteboard(std::move(pasteboard));
    }

    // Offers the pasteboard's image; false with no notice when there is none to read.
    bool sendClipboardImage() { return room<ClipboardRoom>().sendImage(); }
    bool sendClipboardImage(const ClipboardImage& image) {
        return room<ClipboardRoom>().sendImage(image);
    }
    bool sendClipboardImage(const ClipboardImage& image, const std::string& operationID,
                            const ClipboardImageBeforeOffer& beforeOffer) {
        return room<ClipboardRoom>().sendImage(image, operationID, beforeOffer);
    }

    // The owner of this Mac's cancellable send, if any.
    std::optional<OperationOwner> cancellableClipboardOwner() const {
        return room<ClipboardRoom>().cancellableOwner();
    }
    // Cancels exactly that send. `done` runs once: false when nothing was claimed
    // (at once), true after the frame was written or its write failed.
    void cancelClipboardSend(const OperationOwner& owner, std::string message,
                             std::function<void(bool)> done) {
        room<ClipboardRoom>().cancelSend(owner, std::move(message), std::move(done));
    }

    bool canPullClipboard() const { return room<ClipboardRoom>().canPull(); }
    bool requestClipboardPull() { return room<ClipboardRoom>().requestPull(); }

    // ==== Clipboard images, send cancellation and pull (end) ====

    // ==== Host screen start, stop and received screen frames (begin) ====
    // Rooms/Screen; these forward to it.

    // Host start; takes the screen start lifecycle lock itself.
    ScreenTransition startScreen() { return room<ScreenRoom>().start(); }
    // User stop as host; takes the screen start lifecycle lock itself.
    ScreenTransition stopScreen(std::string_view reason,
                                          const std::optional<ScreenOfferFrame>& expectedOffer) {
        return room<ScreenRoom>().stop(reason, expectedOffer);
    }
    // The client asks the host to stop the screen it shows here.
    ScreenTransition requestClientScreenStop(std::string_view reason) {
        return room<ScreenRoom>().requestClientStop(reason);
    }
    ScreenTransition selectHostScreenTargetFPS(std::int64_t fps) {
        return room<ScreenRoom>().selectTargetFPS(fps);
    }
    ScreenTransition configureScreen(ScreenMode mode,
                                               const std::optional<ScreenResolution>& resolution) {
        return room<ScreenRoom>().configure(mode, resolution);
    }
    std::vector<ScreenMode> availableScreenModes() const {
        return room<ScreenRoom>().availableModes();
    }
    ExtendSupport screenExtendSupport() const { return room<ScreenRoom>().extendSupport(); }
    bool incomingMediaBlocksHostScreen() const {
        return room<ScreenRoom>().incomingMediaBlocksHost();
    }
    bool canStartHostScreen() const { return room<ScreenRoom>().canStartHost(); }
    std::optional<VirtualDisplayStreamHostTelemetry> hostScreenTelemetry() const {
        return room<ScreenRoom>().telemetry();
    }
    static bool isHostScreenStartReady(const DesktopWorkspaceSnapshot& workspace,
                                       const std::vector<std::string>& peerCapabilities,
                                       bool hasCurrentConnection) {
        return ScreenRoom::isHostStartReady(workspace, peerCapabilities, hasCurrentConnection);
    }

    // The first-render deadline of a hosted share.
    ScreenCoordinator::Reservation
    reserveHostScreenStart(const DesktopWorkspaceSnapshot& workspace) {
        return room<ScreenRoom>().reserveHostStart(workspace);
    }

    // A repeat of the state or stop that ended the recently stopped offer of this very workspace.
    static bool
    isDuplicateAppliedScreenState(const ScreenStateFrame& state,
                                  const std::optional<ScreenOfferFrame>& recentlyStoppedOffer,
                                  const DesktopWorkspaceSnapshot& workspace) {
        return ScreenRoom::isDuplicateAppliedState(state, recentlyStoppedOffer, workspace);
    }
    static bool
    isDuplicateAppliedScreenStop(const ScreenStopFrame& stop,
                                 const std::optional<ScreenOfferFrame>& recentlyStoppedOffer,
                                 const DesktopWorkspaceSnapshot& workspace) {
        return ScreenRoom::isDuplicateAppliedStop(stop, recentlyStoppedOffer, workspace);
    }

    // The screen frames of the active connection; throw what the dispatch reports.
    void receiveScreenOffer(const ScreenOfferFrame& offer) {
        room<ScreenRoom>().receiveOffer(offer);
    }

private:
    double uptime() const override;
    std::uint64_t uptimeNanoseconds() const override;
    // Runs the job after the delay on another thread, through the injected scheduler if any.
    ScheduledJob scheduleAfter(double seconds, std::function<void()> job) override;

    std::function<double()> uptime_;
    std::function<ScheduledJob(double, std::function<void()>)> schedule_;
    std::shared_ptr<platform::NetworkQueue> deferredQueue_; // the default scheduler's timers

public:
    // ==== Host screen start, stop and received screen frames (end) ====

    // ==== Main road: listener, reception, admission, decisions, outgoing request (begin) ====

    using ReadyCallback = ConnectionListener::ReadyCallback;
    static constexpr std::uint16_t standardListenerPort = 48225;
    // Why the request `requestID` failed, when this machine learnt more than its outcome.
    std::optional<WorkspaceOutcomeReason> outcomeReason(const std::string& requestID) const {
        return pairing_->outcomeReason(requestID);
    }
    // The handshake budget and the strangers' cool-downs (Admission/).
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
    static WorkspaceOutcomeReason outcomeReasonOfHostAnswer(std::string_view state,
                                                               std::string_view message) {
        return PairingDesk::outcomeReasonOfHostAnswer(state, message);
    }

    // Preloads trust, then starts the listener; `onReady` gets the bound port once
    // the endpoint is built. Throws the trust store's error or the listener's.
    void startListener(std::uint16_t port, ReadyCallback onReady = {}) {
        connectionListener_->start(port, std::move(onReady));
    }
    void setDiscoverable(bool enabled) { connectionListener_->setDiscoverable(enabled); }
    bool isDiscoverable() const { return connectionListener_->isDiscoverable(); }
    std::optional<WorkspaceQRInvitation>
    makeWorkspaceQRInvitation(std::optional<WorkspaceEntryIntent> journeyHint) {
        return connectionListener_->makeQRInvitation(journeyHint);
    }
    void revokeWorkspaceQRInvitation() { connectionListener_->revokeQRInvitation(); }
    void receiveDiscoveryResolve(const DnsSdWorkspaceIdentityResolve& resolve,
                                 const ConnectionPointer& connection) {
        connectionListener_->receiveDiscoveryResolve(resolve, connection);
    }
    // Where readiness looks for publishable addresses; none: the system's. Set it
    // before the listener starts.
    void setHostInterfaceSource(std::shared_ptr<const platform::NetworkInterfaceSource> source) {
        connectionListener_->setHostInterfaceSource(std::move(source));
    }
    std::optional<WorkspaceEndpointContract> listenerEndpoint() const { return connectionListener_->endpoint(); }
    std::optional<std::uint16_t> listenerPort() const { return connectionListener_->port(); }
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
    WorkspaceTransition allowIncomingRequest() { return pairing_->allowIncomingRequest(); }
    WorkspaceTransition denyIncomingRequest() { return pairing_->denyIncomingRequest(); }
    WorkspaceTransition confirmPairingAsClient() { return pairing_->confirmPairingAsClient(); }
    WorkspaceTransition cancelCurrentRequest() { return pairing_->cancelCurrentRequest(); }
    WorkspaceTransition endWorkspace() { return pairing_->endWorkspace(); }
    // Ends an active or recovering workspace; otherwise cancels the current request.
    WorkspaceTransition endOrCancelCurrent() { return pairing_->endOrCancelCurrent(); }
    std::vector<TrustedDevice> trustedDevices() { return pairing_->trustedDevices(); }
    bool revokeTrust(const std::string& deviceID) { return pairing_->revokeTrust(deviceID); }

    // Begins a workspace with this machine as client.
    WorkspaceTransition connect(const NearbyDesktop& desktop,
                                   std::optional<WorkspaceEntryIntent> journeyHint = std::nullopt) {
        return outgoing_->connect(desktop, journeyHint);
    }

    // Frames that arrive after the fact.
    static bool isExactWorkspaceEndAcknowledgement(const WorkspaceStateFrame& frame,
                                                   const std::optional<WorkspaceLease>& recentlyEndedLease,
                                                   bool sameConnection) {
        return PairingDesk::isExactWorkspaceEndAcknowledgement(frame, recentlyEndedLease,
                                                                         sameConnection);
    }
    static bool
    shouldAbsorbRecentlyEndedWorkspaceError(const std::exception& error,
                                            const std::optional<WorkspaceLease>& recentlyEndedLease,
                                            bool sameConnection) {
        return PairingDesk::shouldAbsorbRecentlyEndedWorkspaceError(error, recentlyEndedLease,
                                                                              sameConnection);
    }

    // ==== Main road (end) ====

    // ==== What the application model reads (WorkspaceService+AppModel.cpp) (begin) ====
    // The readiness the host capabilities were last computed from; the camera section
    // holds the other camera answers the model reads.
    CameraReceiverReadiness cameraReceiverReadiness() const;
    // ==== What the application model reads (end) ====

protected:
    WorkspaceService(DeviceIdentity identity, std::string displayName,
                               std::shared_ptr<DesktopWorkspaceCoordinator> coordinator,
                               std::shared_ptr<TrustRegistry> trustRegistry,
                               std::int64_t initialScreenTargetFPS,
                               const std::vector<std::string>& clientCapabilities,
                               CameraReceiverReadiness cameraReceiverReadiness,
                               std::shared_ptr<CameraFramePublishing> cameraSinkPublisher,
                               Environment environment, SecureChannelV1ControlConfiguration secureChannel,
                               std::shared_ptr<WorkspaceSessionHistory> sessionHistory,
                               WorkspaceServiceDependencies dependencies);

public:
    // The listener, made on first use (the accessor takes no lock; only the
    // listener start, the discoverability switch and the stops use it).
    const std::shared_ptr<WorkspaceListener>& listener() { return connectionListener_->listener(); }
    bool hasListener() const { return connectionListener_->hasListener(); }

    // Runs the body while holding the lock (for the other operation groups).
    template <class Body> decltype(auto) withLock(Body&& body) const {
        std::lock_guard guard(lock_);
        return body();
    }
    template <class Body> decltype(auto) withScreenStartLifecycleLock(Body&& body) const {
        std::lock_guard guard(screenStartLifecycleLock_);
        return body();
    }

    // A registered room (WorkspaceRooms.hpp), by its type: the service's own
    // steps, and callers reaching an operation of a room the service keeps no forward for.
    template <class Room> Room& room() const { return rooms_.template get<Room>(); }

private:
    friend struct WorkspaceServiceTestAccess; // tests set the fields other groups own

    // The rooms that declare steps on the receive path (Rooms/ReceiveSteps.hpp),
    // in the registry's order: true as soon as one's `step` is; the rooms after it are
    // not asked.
    template <class Step> bool anyReceiveSteps(const Step& step) const {
        return std::apply([&](auto*... rooms) { return (receiveStepOf(*rooms, step) || ...); }, rooms_.all());
    }
    template <class Room, class Step> static bool receiveStepOf(Room& room, const Step& step) {
        if constexpr (std::is_base_of_v<ReceiveSteps, Room>) {
            return step(static_cast<ReceiveSteps&>(room));
        } else {
            return false;
        }
    }
    // A new connection's events are about to reach the service: every such room hears it.
    void routedToTheRooms(const ConnectionPointer& connection) const {
        anyReceiveSteps([&](ReceiveSteps& steps) {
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
    DeviceIdentity identity_;
    std::string displayName_;
    std::shared_ptr<DesktopWorkspaceCoordinator> coordinator_;
    std::unique_ptr<ScreenCoordinator> screenCoordinator_;
    std::unique_ptr<ViewerCoordinator> viewerCoordinator_;
    std::unique_ptr<FeatureCoordinator> featureCoordinator_;
    std::shared_ptr<DiagnosticLog> diagnostics_;
    std::shared_ptr<TrustRegistry> trustRegistry_;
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
    std::optional<ActiveConnectionLifecycle> activeConnectionLifecycle_;
    std::uint64_t activeConnectionGeneration_ = 0;
    std::map<ConnectionID, ConnectionPointer> pendingConnections_;
    std::map<ConnectionID, DnsSdWorkspaceIdentityResolve> pendingDiscoveryResolves_;
    std::optional<std::string> pendingQRInvitationToken_;
    std::optional<std::string> pendingPeerBindingKey_;
    std::vector<std::string> pendingPeerCapabilities_;


    // The handlers, the availability and the serial publication steps.
    std::unique_ptr<WorkspacePublisher> publisher_;
    std::optional<WorkspaceLease> recentlyEndedWorkspaceLease_;
    std::optional<ConnectionID> recentlyEndedWorkspaceConnectionID_;

    std::unique_ptr<OutgoingRequest> outgoing_;

    // The listener and discovery (Listener/).
    std::unique_ptr<ConnectionListener> connectionListener_;
    std::shared_ptr<platform::RandomSource> random_;
    std::function<TimePoint()> now_;
    double recoveryTimeout_;

    // ==== Main road: private (begin) ====
    void receiveRequest(const WorkspaceRequestFrame& request, const ConnectionPointer& connection) {
        admission_->receiveRequest(request, connection);
    }
    // The request's frames (Pairing/).
    void receiveState(const WorkspaceStateFrame& frame, const ConnectionPointer& connection) {
        pairing_->receiveState(frame, connection);
    }
    void receiveConfirmation(const WorkspaceConfirmFrame& frame,
                             const ConnectionPointer& connection) {
        pairing_->receiveConfirmation(frame, connection);
    }
    void receiveCancellation(const WorkspaceCancelFrame& frame) {
        pairing_->receiveCancellation(frame);
    }
    // `quit`: the peer said its application is quitting.
    void applyRemoteWorkspaceEnd(const std::string& sessionID, const std::string& connectionInstanceID,
                                 bool acknowledge, bool quit = false) {
        pairing_->applyRemoteWorkspaceEnd(sessionID, connectionInstanceID, acknowledge, quit);
    }
    void receiveKeepAlive(const WorkspaceKeepAliveFrame& frame, const Bytes& payload,
                          const ConnectionPointer& connection);
    void dispatch(const WorkspaceFrameType& frame, const Bytes& payload,
                  const ConnectionPointer& connection);
    // `decoded`: the frame, when it decoded before it was refused (Reception/FrameRejection).
    void rejectFrame(const std::exception& error, const std::string& frameType,
                     const ConnectionPointer& connection, const WorkspaceFrameType* decoded) {
        frameRejection_->reject(error, frameType, connection, decoded);
    }
    // What the frame rejection is handed (FrameRejectionHost;
    // WorkspaceService+FrameRejectionHost.cpp).
    bool isPendingConnectionLocked(ConnectionID connection) const override {
        return pendingConnections_.contains(connection);
    }
    bool passFrameRowThrottle(const std::string& kind, std::size_t& suppressed) override {
        return passRowThrottle(kind, suppressed);
    }
    bool absorbRetiredFileFrame(const FeatureFrame& frame) override {
        return anyReceiveSteps([&](ReceiveSteps& steps) { return steps.absorbRetired(frame); });
    }
    bool absorbFrameAfterRecentEnd(const std::exception& error, const ConnectionPointer& connection) override;
    // A workspace left recovering ends as lost once its recovery time runs out.
    void armRecoveryExpiry(const DesktopWorkspaceSnapshot& lost);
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
    void failOutgoingRequestAsClient(const ConnectionPointer& connection, WorkspaceOutcome outcome,
                                     std::string_view reasonCode) {
        pairing_->failOutgoingRequestAsClient(connection, outcome, reasonCode);
    }
    // What the outgoing request is handed (OutgoingHost;
    // WorkspaceService+OutgoingHost.cpp).
    const SecureChannelV1ControlConfiguration& secureChannel() const override { return secureChannel_; }
    bool adoptOutgoingConnectionLocked(const ConnectionPointer& connection,
                                       ActiveConnectionLifecycle lifecycle,
                                       std::optional<std::string> peerBindingKey,
                                       const std::vector<std::string>& peerCapabilities) override;
    void resetClientPairingWindowLocked() override { pairing_->forgetShownPairingCodeLocked(); }
    void closeUnbelievedHost(const ConnectionPointer& connection, WorkspaceOutcome outcome,
                             std::string_view reasonCode) override {
        failOutgoingRequestAsClient(connection, outcome, reasonCode);
    }
    void checkFileBinaryPacketsOnStage(const ConnectionPointer& connection) override {
        routedToTheRooms(connection);
    }
    // Keeps why the request failed, before the snapshot that shows it is published.
    void noteOutcomeReason(const std::optional<std::string>& requestID, WorkspaceOutcomeReason reason) {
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
    void holdBackStranger(const DesktopWorkspaceSnapshot& snapshot, const ConnectionPointer& connection) {
        admission_->holdBackStranger(snapshot, connection);
    }

    // What the connection listener asks (WorkspaceService+ListenerHost.cpp).
    void prepareTrust() override;
    bool canSignInvitations() const override;
    std::string signingFingerprint() const override;
    bool awaitsDiscoveryResolveLocked(ConnectionID connection) const override;
    void recordDiscoveryResolveLocked(ConnectionID connection,
                                      const DnsSdWorkspaceIdentityResolve& resolve) override;

    // The handlers of later feature groups; until they exist their frames are refused.
    // receiveFeatureCore: declared with the feature dispatch below.

    // ---- What the pairing desk is handed (PairingHost; +PairingHost.cpp) ----
    std::unique_lock<std::mutex> lockRequestDecision() override;
    std::optional<std::string> pendingPeerBindingKeyLocked() const override { return pendingPeerBindingKey_; }
    void setPendingPeerBindingKeyLocked(std::optional<std::string> bindingKey) override {
        pendingPeerBindingKey_ = std::move(bindingKey);
    }
    std::optional<std::string> pendingQRInvitationTokenLocked() const override {
        return pendingQRInvitationToken_;
    }
    void consumeQRInvitation(const std::optional<std::string>& token) override {
        connectionListener_->consumeQRInvitation(token);
    }
    TrustRegistry& trustRegistry() const override { return *trustRegistry_; }
    void settleAnsweredHandshake(ConnectionID connection) override { settleIncomingHandshake(connection); }
    void holdBackDeniedStranger(const DesktopWorkspaceSnapshot& snapshot,
                                const ConnectionPointer& connection) override {
        holdBackStranger(snapshot, connection);
    }
    std::optional<WorkspaceStateFrame>
    workspaceStateFrame(const DesktopWorkspaceSnapshot& snapshot, std::string_view state,
                        std::string_view message) const override {
        return stateFrame(snapshot, state, message);
    }
    void dropActiveConnection(bool cancel) override { clearActiveConnection(cancel); }
    void closeGracefully(const ConnectionPointer& connection) override { gracefullyClose(connection); }
    ConnectionPointer
    beginWorkspaceEndAssumingScreenStartLifecycleLock(const DesktopWorkspaceSnapshot& ending) override;
    void finishWorkspaceEndAssumingScreenStartLifecycleLock() override {
        detachActiveConnectionAssumingScreenStartLifecycleLock();
    }
    void rememberRecentlyEndedWorkspace(const WorkspaceLease& lease,
                                        const ConnectionPointer& connection) override;
    void emitWorkspaceSnapshot() override { emitSnapshot(); }

    std::unique_ptr<PairingDesk> pairing_;

    // Request admission and the pending connections' places (Admission/), made in the constructor.
    std::unique_ptr<RequestAdmission> admission_;
    std::unique_ptr<PendingConnections> pendingPlaces_;

    // ---- For admission (AdmissionHost, WorkspaceService+AdmissionHost.cpp) ----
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
    std::optional<std::uint16_t> listenerPortLocked() const override { return connectionListener_->portLocked(); }
    std::vector<std::string> advertisedHostCapabilities() const override { return hostCapabilities(); }
    bool claimDiscoveryResolveLocked(ConnectionID connection,
                                     const WorkspaceRequestFrame& request) override;
    std::string qrInvitationAdmission(const std::string& token,
                                      const std::optional<std::string>& journey) override;
    SecureChannelV1ControlConfiguration secureChannelConfiguration() const override { return secureChannel_; }
    std::mutex& requestDecisionLock() const override { return requestDecisionLock_; }
    void requestReceivedByCoordinator() override;
    bool adoptIncomingRequestConnection(const ConnectionPointer& connection,
                                        const WorkspaceRequestFrame& request) override;
    void detachActiveConnectionIfStill(const ConnectionPointer& connection) override;
    void clearActiveConnectionWithoutCancel() override { clearActiveConnection(false); }
    std::optional<WorkspaceStateFrame>
    requestStateFrame(const DesktopWorkspaceSnapshot& snapshot, std::string_view state,
                      std::string_view message) const override {
        return stateFrame(snapshot, state, message);
    }
    void publishSnapshot() override { emitSnapshot(); }
    WorkspaceTransition endWorkspaceInTheWay() override { return endWorkspace(); }
    bool endLostWorkspaceFor(const std::string& peerDeviceID,
                             const std::optional<std::string>& identityFingerprint, std::string_view askedBy,
                             const std::optional<std::string>& newRequestID) override {
        return endLostWorkspaceOf(peerDeviceID, identityFingerprint, askedBy, newRequestID);
    }

    std::unique_ptr<FrameRejection> frameRejection_;
    // ==== Main road: private (end) ====

    // ==== Feature dispatch, service stop and termination (begin) ====
public:
    // Withdraws the service from the network and stops every feature; neither
    // ends the workspace on the wire nor changes the workspace coordinator.
    void stop();
    // After stop() (a service not stopped is stopped first): every part forgets the
    // session it served, so the next one runs as on a fresh service
    // (WorkspaceService+Reset.cpp says what stays).
    void reset();
    // stop(), then every room's releaseForTermination() (the hosted screen's and the
    // signature pad's streams, once more); throws TerminationCleanupFailure naming
    // those that could not be released.
    void prepareForApplicationTermination();

    bool decideClipboardImage(bool accepted) { return room<ClipboardRoom>().decideImage(accepted); }

    // ==== Camera, both roles (Rooms/Camera) (begin) ====
    // All five readiness flags, a sink publisher and "camera.virtual.receive" advertised.
    bool cameraCanPublishVirtual() const { return room<CameraRoom>().canPublishVirtual(); }
    bool cameraUsesDirectOutput() const { return room<CameraRoom>().usesDirectOutput(); }
    std::vector<std::string> cameraSourceCapabilities() const {
        return room<CameraRoom>().sourceCapabilities();
    }
    bool cameraSupportsDirectSource() const { return room<CameraRoom>().supportsDirectSource(); }
    std::optional<WorkspaceCameraRequest> activeCameraRequest() const {
        return room<CameraRoom>().activeRequest();
    }
    // Applies new readiness while no workspace exists; false (nothing changed)
    // otherwise, or when the sink stream cannot be found although all flags hold.
    bool updateCameraReceiverReadiness(const CameraReceiverReadiness& readiness) {
        return room<CameraRoom>().updateReadiness(readiness);
    }
    // A peer's request: recorded and shown, or answered "unsupported" / "busy".
    // Throws the owner and role refusals and a failed send.
    void receiveCameraRequest(const WorkspaceCameraRequest& request) {
        room<CameraRoom>().receiveRequest(request);
    }
    // The user's answer to the recorded request; with a direct publisher the
    // frames go to it instead of the virtual camera. True when carried out.
    bool decideCamera(bool allowed, std::shared_ptr<CameraFramePublishing> directPublisher) {
        return room<CameraRoom>().decide(allowed, std::move(directPublisher));
    }
    // The direct window showed its first frame of the operation.
    void directCameraFramePresented(const std::string& operationID, const std::string& streamID) {
        room<CameraRoom>().directFramePresented(operationID, streamID);
    }
    // The user's pause and resume (receiver role): true when the command was sent
    // (and, for resume, the fresh receiver prepared).
    bool pauseCamera() { return room<CameraRoom>().pause(); }
    bool resumeCamera() { return room<CameraRoom>().resume(); }
    // Stops the current operation in either role; true when carried out.
    bool stopCamera(const std::string& reason) { return room<CameraRoom>().stop(reason); }
    // The direct window was closed or stopped by the user.
    void stopDirectCamera(const std::string& operationID, const std::string& streamID) {
        room<CameraRoom>().stopDirect(operationID, streamID);
    }
    // Source role: asks the host to receive this machine's camera. Returns the sent request.
    WorkspaceCameraRequest requestCamera(std::int64_t width, std::int64_t height, std::int64_t targetFPS) {
        return room<CameraRoom>().request(width, height, targetFPS);
    }
    bool isRetainingScreenBroadcast() const {
        return room<CameraRoom>().isRetainingScreenBroadcast();
    }
    bool didEndRetainedScreenBroadcastForRecovery() const {
        return room<CameraRoom>().didEndRetainedScreenBroadcastForRecovery();
    }
    // The network source of this machine's own camera (source role).
    const std::shared_ptr<CameraNetworkSourceSession>& cameraSource() const {
        return room<CameraRoom>().source();
    }

    void setCameraSnapshot(CameraSnapshot snapshot) {
        room<CameraRoom>().setSnapshot(std::move(snapshot));
    }
    // ==== Camera (end) ====

    // ==== Signature pad (Rooms/SignaturePad) (begin) ====
    // Locks the region (root-window points on `displayID`), starts its stream,
    // offers it to the peer and waits for the peer's confirmation. Strokes go to
    // `targetProcessIdentifier`, or to the frontmost application when none is
    // given. Blocks up to the stream's start-up time; call it off the main thread.
    SignaturePadTransition startSignaturePad(const platform::Rect& region, std::uint32_t displayID,
                                                       std::optional<std::int32_t> targetProcessIdentifier) {
        return room<SignaturePadRoom>().start(region, displayID, targetProcessIdentifier);
    }
    // The user's stop ("user_stop"), telling the peer. `expectedOffer`: the
    // operation the user means, which must still be the running one.
    SignaturePadTransition
    stopSignaturePad(std::string_view reason, const std::optional<SignaturePadOfferFrame>& expectedOffer) {
        return room<SignaturePadRoom>().stop(reason, true, expectedOffer);
    }
    // The one stop every ending goes through.
    SignaturePadTransition
    stopSignaturePad(std::string_view reason, bool notifyPeer,
                     const std::optional<SignaturePadOfferFrame>& expectedOffer) {
        return room<SignaturePadRoom>().stop(reason, notifyPeer, expectedOffer);
    }
    // The locked region of the running operation.
    std::optional<SignaturePadRegion> activeSignaturePadRegion() const {
        return room<SignaturePadRoom>().activeRegion();
    }
    // ==== Signature pad (end) ====

    // ==== Support reports (Rooms/Support) (begin) ====
    // Asks the mobile peer of the workspace this Mac hosts for its contribution to the
    // report and waits for it. Returns at once; the completion is called exactly once,
    // on another thread, with the contribution or with none (every reason for none is
    // a diagnostic row). It must not throw.
    void requestMobileSupportContribution(std::string reportID, SupportContributionContinuation completion) {
        room<SupportRoom>().requestContribution(std::move(reportID), std::move(completion));
    }
    // ==== Support reports (end) ====

private:
    friend struct FeatureDispatchTestAccess; // tests stand in for the feature groups
    friend struct SignaturePadServiceTestAccess; // tests replace the region stream and injector

    // One received feature frame of the active workspace, already checked to
    // have come on the active connection. Throws the refusals of the dispatch
    // and passes on those of the handlers.
    void receiveFeatureCore(const FeatureFrame& frame);
    // What stop() and prepareForApplicationTermination() share.
    void tearDownService();
    // Tells the peer of an established workspace, before the teardown cancels the
    // connection, that this application quits; waits a bounded time for the frame to leave.
    void tellPeerOfTermination();

    // ==== Feature dispatch, service stop and termination (end) ====

    // ==== The rooms (WorkspaceRooms.hpp) ====
    // Declared last, so let go before the state their steps use; the files room goes
    // first of them (the destructor), its write stage stopping before the rest.
    WorkspaceRooms rooms_;
};

} // namespace quandrel
