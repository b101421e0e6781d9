#pragma once

// The tablet side of the workspace protocol: one client per connection attempt
// dials a workspace host, runs the secure channel as client, sends one workspace
// request, lets the user confirm the pairing challenge, follows the host's state
// to the active workspace, carries feature frames, ends or cancels, and closes.
// It keeps nothing on disk, has no timer of its own and never reconnects.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Network/NetworkQueue.hpp"
#include "Platform/Network/TcpConnection.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "Core/Camera/WorkspaceCameraFrames.hpp"
#include "Core/Protocol/TabletWorkspaceError.hpp"
#include "Core/Protocol/WorkspaceEntryIntent.hpp"
#include "Core/SecureChannelV1/SecureChannelV1ControlConfiguration.hpp"
#include "Core/SecureChannelV1/SecureChannelV1ControlTransport.hpp"
#include "Core/SignaturePad/SignaturePadProtocol.hpp"
#include "Core/TabletClient/TabletScreenFrames.hpp"
#include "Core/TabletClient/TabletViewerLifecycle.hpp"
#include "HarnessKit/Screen/TabletWorkspaceEndDeadline.hpp"
#include "HarnessKit/TabletClient/TabletControlFrames.hpp"
#include "HarnessKit/TabletClient/TabletWorkspaceContract.hpp"
#include "HarnessKit/TabletClient/TabletWorkspaceEndpoint.hpp"
#include "HarnessKit/TabletClient/TabletWorkspaceEvent.hpp"
#include "HarnessKit/TabletClient/TabletWorkspaceSessionFrames.hpp"

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

class TabletWorkspaceClient : public std::enable_shared_from_this<TabletWorkspaceClient> {
public:
    using EventHandler = std::function<void(const TabletWorkspaceEvent& event)>;
    using WriteCompletion = SecureChannelV1ControlTransport::WriteCompletion;

    // A control request and the samples waiting for the batch in flight.
    struct PendingControlInput {
        TabletControlRequestFrame request;
        std::vector<TabletControlInputSample> samples;
        bool operator==(const PendingControlInput&) const = default;
    };

    struct Options {
        std::optional<std::string> expectedHostBindingKey;
        std::vector<std::string> clientCapabilities;
        std::optional<WorkspaceEntryIntent> journeyHint;
        std::optional<std::string> requestID;
        std::optional<WorkspaceRecoveryReference> recovery;
        TabletWallClock clock = systemWallClock(); // endpoint and challenge expiry
        // CLOCK_MONOTONIC nanoseconds for the "sent_at_ns" of lifecycle requests.
        std::function<std::int64_t()> uptimeNanoseconds;
    };

    // Throws TabletWorkspaceError::invalidEndpoint for an expired endpoint,
    // one naming this device, a route without its discovery request (or with
    // another request id), an unusable port or a connection already taken; or
    // the failure of a session begun at once on a taken connection. Nothing is
    // started then. The handler may be called from any thread, never under the lock.
    static std::shared_ptr<TabletWorkspaceClient>
    make(TabletWorkspaceEndpoint endpoint, TabletWorkspaceIdentity identity, Options options,
         SecureChannelV1ControlConfiguration secureChannel, EventHandler onEvent);
    ~TabletWorkspaceClient();
    TabletWorkspaceClient(const TabletWorkspaceClient&) = delete;
    TabletWorkspaceClient& operator=(const TabletWorkspaceClient&) = delete;

    const TabletWorkspaceEndpoint& endpoint() const { return endpoint_; }
    const TabletWorkspaceIdentity& identity() const { return identity_; }
    const std::string& requestID() const { return requestID_; }
    const std::vector<std::string>& clientCapabilities() const { return clientCapabilities_; }
    const std::optional<WorkspaceEntryIntent>& journeyHint() const { return journeyHint_; }

    // The six-digit code the user compared; the transport's failure when it cannot send.
    void confirm(const std::string& challenge);
    // Sends the cancel if the transport takes it, then closes; no event.
    void cancelRequest();
    // staleOwner unless the pair is the active one and no end is pending.
    void endWorkspace(const std::string& sessionID, const std::string& connectionInstanceID);
    // Stops everything without an event; later closed events are suppressed.
    void close();

    // Feature frames (JSON or a binary file frame) of the active workspace, checked
    // for their owner first; a refusal is thrown and nothing is sent.
    void sendFeaturePayload(const Bytes& data);
    // The caller's completion gets the write's result; never called after a refusal.
    void sendFeaturePayload(const Bytes& data, WriteCompletion completion);
    // Ready once the record was written; a refusal is thrown at once.
    std::future<void> sendFeaturePayloadAndWait(const Bytes& data);

    // Screen viewing. Each checks that the offer is the current screen first
    // (staleOwner otherwise) and sends outside the lock; a send error is thrown.
    // "stopped" clears the screen with its control and lifecycle requests.
    void sendScreenState(const TabletScreenOfferFrame& offer, const std::string& state,
                         const std::string& message);
    // The screen stays current until a "stopped" state or the host's answer.
    void stopScreen(const TabletScreenOfferFrame& offer, const std::string& reason);
    // Forgets the screen without telling the host.
    void invalidateViewerLocally(const TabletScreenOfferFrame& offer);
    // The viewer goes to the background or comes back; one request at a time per
    // cycle. The control request, when given, must be the current one with approval.
    TabletViewerLifecycleFrame
    requestViewerSuspend(const TabletScreenOfferFrame& offer, const std::string& lifecycleGeneration,
                         const std::optional<TabletControlRequestFrame>& control);
    TabletViewerLifecycleFrame
    requestViewerResume(const TabletScreenOfferFrame& offer, const std::string& lifecycleGeneration,
                        const std::optional<TabletControlRequestFrame>& control);

    // Control of the host's pointer on the viewed screen. One batch is written at
    // a time; samples that come meanwhile wait, merged, as the next batch.
    TabletControlRequestFrame requestControl(const TabletScreenOfferFrame& offer);
    void sendControlInputBatch(const TabletControlRequestFrame& request,
                               const std::vector<TabletControlInputSample>& samples);
    // Holds input back (the application went inactive or its viewer was
    // suspended); only "cancelled" samples may go out with it.
    void suspendControlInput(const TabletControlRequestFrame& request,
                             const std::vector<TabletControlInputSample>& cancellationSamples);
    void restoreRetainedControlInput(const TabletControlRequestFrame& request);
    bool restoreControlInputAfterInactive(const TabletControlRequestFrame& request);
    void stopControl(const TabletControlRequestFrame& request, const std::string& reason);
    // The pending samples with the new ones: per contact and source only the last
    // "moved" stays, ordered by event id, then the batch rule.
    static std::vector<TabletControlInputSample>
    mergePendingControlInput(const std::vector<TabletControlInputSample>& pending,
                             const std::vector<TabletControlInputSample>& incoming);

    // Camera requests: this device's camera (or screen) as a source for the host.
    struct CameraOwner {
        WorkspaceCameraRequest request;
        std::optional<std::string> streamID;
        bool operator==(const CameraOwner&) const = default;
    };
    // Only in an active workspace with no screen viewed and no camera request in
    // force (staleOwner); the sent request, recorded until the host ends it.
    WorkspaceCameraRequest requestCamera(std::int64_t width, std::int64_t height, std::int64_t targetFPS,
                                         CameraSourceKind sourceKind);
    std::optional<CameraOwner> currentCameraOwner() const;
    // "starting", "paused" (naming the allocated stream), "stopped" or "failed"
    // (which end the request once sent).
    void sendCameraState(const WorkspaceCameraRequest& request, const std::string& state,
                         const std::string& reason, const std::optional<std::string>& streamID,
                         std::int64_t timestampNs);

    // Signature pad: only the host starts one; each operation takes the current
    // pad's offer (staleOwner otherwise) and sends outside the lock.
    // "completed" and "failed" end the pad once sent.
    void sendSignaturePadState(const SignaturePadOfferFrame& offer, const std::string& state,
                               const std::string& message, const std::optional<std::string>& reason,
                               std::uint64_t lastAcceptedSequence);
    void sendSignaturePadInputBatch(const SignaturePadOfferFrame& offer,
                                    std::vector<SignaturePadInputSample> samples,
                                    std::optional<SignaturePadDeliveryMode> deliveryMode,
                                    std::optional<std::string> applyID, std::optional<bool> isFinalBatch);
    // True when the stop asks the host for a new region and the pad stays current.
    bool stopSignaturePad(const SignaturePadOfferFrame& offer, const std::string& reason);
    // A region is always chosen on the host: this refuses every call.
    [[noreturn]] SignaturePadRegionRequestFrame
    requestSignaturePadRegion(const TabletScreenOfferFrame& screenOffer, std::int64_t sourceWidth,
                              std::int64_t sourceHeight, double regionU, double regionV, double regionWidth,
                              double regionHeight, std::uint64_t frameSequence,
                              const std::string& orientation);

    // For tests and the fuzz target: one received payload through the dispatch, as
    // the transport delivers it (a refusal emits closed and closes).
    void receivePayloadForTesting(const Bytes& payload);

private:
    friend struct TabletWorkspaceClientTestAccess; // tests reach the checks and the state

    TabletWorkspaceClient(TabletWorkspaceEndpoint endpoint, TabletWorkspaceIdentity identity,
                               std::string requestID, Options options, EventHandler onEvent);

    void start(const SecureChannelV1ControlConfiguration& secureChannel);
    void runOnQueue(std::function<void()> job);

    // Session (+Session.cpp)
    void beginSession();
    void handleConnectionState(const platform::ConnectionState& state);
    void secureChannelFailed(const SecureChannelV1TransportFailure& failure);
    void sendInitialRequest();
    void receiveNext();
    void received(const Bytes& content, bool isComplete, const std::optional<platform::NetworkError>& error);
    void payloadArrived(const Bytes& payload);
    template <class Frame> void send(const Frame& frame) { sendPayload(encodeFrame(frame.toJson())); }
    static Bytes encodeFrame(const platform::Json& json); // the wire's default JSON style
    void sendPayload(const Bytes& payload);
    void emit(const TabletWorkspaceEvent& event) const;
    // At most one per client, none after close().
    void emitGuardedClosed(const std::string& reason);

    // Dispatch (+Dispatch.cpp)
    void handle(const Bytes& payload);
    void handleScreenFrame(const std::string& type, const platform::Json& json);
    void handleControlFrame(const std::string& type, const platform::Json& json);
    void handleSignaturePadFrame(const std::string& type, const platform::Json& json);
    void handleCameraFrame(const std::string& type, const platform::Json& json);

    // Ownership (+Ownership.cpp)
    void validate(const TabletWorkspaceStateFrame& frame) const;
    void updateWorkspaceOwner(const TabletWorkspaceStateFrame& frame); // lock held
    void validate(const TabletScreenOfferFrame& offer) const;
    void validate(const SignaturePadOfferFrame& offer) const;
    void validateCurrentScreen(const TabletScreenOfferFrame& offer) const;
    void validateCurrentControl(const TabletControlRequestFrame& request, bool requiresActive) const;

    // Screen (+Screen.cpp); the lock held where said.
    void bindCurrentScreen(const TabletScreenOfferFrame& offer);  // lock held; staleOwner
    void clearCurrentScreen(const TabletScreenOfferFrame& offer); // lock held
    void handleViewerLifecycleResponse(const TabletViewerLifecycleFrame& frame);
    TabletViewerLifecycleFrame
    requestViewerLifecycle(const TabletScreenOfferFrame& offer, const std::string& lifecycleGeneration,
                           const std::optional<TabletControlRequestFrame>& control, bool resume);
    // A host screen state or stop of the offer this client cleared itself.
    template <class Frame> bool namesLocallyClearedScreen(const Frame& frame) const;

    // Control, camera and signature pad records; the lock held.
    void clearCurrentControl(const TabletControlRequestFrame& request);
    void sendControlInputBatchFrame(const TabletControlRequestFrame& request,
                                    const std::vector<TabletControlInputSample>& samples);
    void controlInputSendCompleted(const TabletControlRequestFrame& request, std::exception_ptr error);
    void resetControlInput(); // lock held: held back, approval and input off, fresh epoch, batches dropped
    void clearCurrentCamera(const WorkspaceCameraRequest& request);
    void bindCurrentSignaturePad(const SignaturePadOfferFrame& offer); // staleOwner
    void validateCurrentSignaturePad(const SignaturePadOfferFrame& offer) const; // the offer check, then current
    void clearCurrentSignaturePad(const SignaturePadOfferFrame& offer);
    template <class Frame>
    SignaturePadOfferFrame requireCurrentSignaturePad(const Frame& frame) const; // takes the lock

    // Features (+Features.cpp)
    void validateFeaturePayload(const Bytes& data) const;

    // 0-10: fixed at construction.
    const TabletWorkspaceEndpoint endpoint_;
    const TabletWorkspaceIdentity identity_;
    const std::string requestID_;
    const std::vector<std::string> clientCapabilities_;
    const std::optional<WorkspaceEntryIntent> journeyHint_;
    std::shared_ptr<platform::TcpConnection> connection_;
    const std::shared_ptr<platform::NetworkQueue> queue_;
    mutable std::mutex lock_;
    const EventHandler onEvent_;
    const std::optional<std::string> expectedHostBindingKey_;
    const std::optional<WorkspaceRecoveryReference> recovery_;
    std::shared_ptr<SecureChannelV1ControlTransport> transport_; // set once in start()
    const TabletWallClock clock_;
    const std::function<std::int64_t()> uptimeNanoseconds_;
    bool connectionTaken_ = false; // the connection came from the DNS-SD route

    // 12-32: under lock_.
    bool intentionallyClosed_ = false;
    bool didEmitClosed_ = false;
    bool didSendInitialRequest_ = false;
    bool didBeginSession_ = false;
    std::optional<std::string> activeSessionID_;
    std::optional<std::string> activeConnectionInstanceID_;
    std::optional<TabletWorkspaceEndOwner> pendingWorkspaceEnd_;
    std::optional<TabletScreenOfferFrame> currentScreenOffer_;
    std::optional<TabletControlRequestFrame> currentControlRequest_;
    bool controlApprovalActive_ = false;
    bool controlInputSuspendedForLifecycle_ = false;
    platform::Uuid controlInputEpoch_;
    std::optional<WorkspaceCameraRequest> currentCameraRequest_;
    std::optional<std::string> currentCameraStreamID_;
    bool controlInputActive_ = false;
    std::optional<TabletControlRequestFrame> controlInputSendInFlightRequest_;
    std::optional<PendingControlInput> pendingControlInput_;
    std::optional<SignaturePadOfferFrame> currentSignaturePadOffer_;
    std::optional<SignaturePadOfferFrame> pendingSignaturePadReselectionOffer_;
    std::optional<TabletViewerLifecycleFrame> pendingViewerLifecycleRequest_;
    std::optional<TabletViewerLifecycleFrame> retainedViewerLifecycleRequest_;
    // The host keeps sharing a screen this client cleared itself and later stops
    // it: that stop or state is dropped instead of ending the workspace.
    std::optional<TabletScreenOfferFrame> locallyClearedScreenOffer_;
};

} // namespace quandrel
