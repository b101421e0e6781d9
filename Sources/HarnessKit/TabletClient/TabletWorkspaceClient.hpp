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
#include "QuandrelApple/Camera/WorkspaceCameraFrames.hpp"
#include "QuandrelApple/Protocol/IpadUnifiedWorkspaceError.hpp"
#include "QuandrelApple/Protocol/WorkspaceEntryIntent.hpp"
#include "QuandrelApple/SecureChannelV1/SecureChannelV1ControlConfiguration.hpp"
#include "QuandrelApple/SecureChannelV1/SecureChannelV1ControlTransport.hpp"
#include "QuandrelApple/SignaturePad/SignaturePadProtocol.hpp"
#include "QuandrelApple/TabletClient/IpadUnifiedScreenFrames.hpp"
#include "QuandrelApple/TabletClient/IpadViewerLifecycle.hpp"
#include "QuandrelHarnessKit/Screen/IpadWorkspaceEndDeadline.hpp"
#include "QuandrelHarnessKit/TabletClient/IpadUnifiedControlFrames.hpp"
#include "QuandrelHarnessKit/TabletClient/IpadUnifiedWorkspaceContract.hpp"
#include "QuandrelHarnessKit/TabletClient/IpadUnifiedWorkspaceEndpoint.hpp"
#include "QuandrelHarnessKit/TabletClient/IpadUnifiedWorkspaceEvent.hpp"
#include "QuandrelHarnessKit/TabletClient/IpadUnifiedWorkspaceSessionFrames.hpp"

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

class IpadUnifiedWorkspaceClient : public std::enable_shared_from_this<IpadUnifiedWorkspaceClient> {
public:
    using EventHandler = std::function<void(const IpadUnifiedWorkspaceEvent& event)>;
    using WriteCompletion = SecureChannelV1ControlTransport::WriteCompletion;

    // A control request and the samples waiting for the batch in flight.
    struct PendingControlInput {
        IpadUnifiedControlRequestFrame request;
        std::vector<IpadUnifiedControlInputSample> samples;
        bool operator==(const PendingControlInput&) const = default;
    };

    struct Options {
        std::optional<std::string> expectedHostBindingKey;
        std::vector<std::string> clientCapabilities;
        std::optional<WorkspaceEntryIntent> journeyHint;
        std::optional<std::string> requestID;
        std::optional<WorkspaceRecoveryReference> recovery;
        IpadWallClock clock = systemWallClock(); // endpoint and challenge expiry
        // CLOCK_MONOTONIC nanoseconds for the "sent_at_ns" of lifecycle requests.
        std::function<std::int64_t()> uptimeNanoseconds;
    };

    // Throws IpadUnifiedWorkspaceError::invalidEndpoint for an expired endpoint,
    // one naming this device, a route without its discovery request (or with
    // another request id), an unusable port or a connection already taken; or
    // the failure of a session begun at once on a taken connection. Nothing is
    // started then. The handler may be called from any thread, never under the lock.
    static std::shared_ptr<IpadUnifiedWorkspaceClient>
    make(IpadUnifiedWorkspaceEndpoint endpoint, IpadUnifiedWorkspaceIdentity identity, Options options,
         SecureChannelV1ControlConfiguration secureChannel, EventHandler onEvent);
    ~IpadUnifiedWorkspaceClient();
    IpadUnifiedWorkspaceClient(const IpadUnifiedWorkspaceClient&) = delete;
    IpadUnifiedWorkspaceClient& operator=(const IpadUnifiedWorkspaceClient&) = delete;

    const IpadUnifiedWorkspaceEndpoint& endpoint() const { return endpoint_; }
    const IpadUnifiedWorkspaceIdentity& identity() const { return identity_; }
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
    void sendScreenState(const IpadUnifiedScreenOfferFrame& offer, const std::string& state,
                         const std::string& message);
    // The screen stays current until a "stopped" state or the host's answer.
    void stopScreen(const IpadUnifiedScreenOfferFrame& offer, const std::string& reason);
    // Forgets the screen without telling the host.
    void invalidateViewerLocally(const IpadUnifiedScreenOfferFrame& offer);
    // The viewer goes to the background or comes back; one request at a time per
    // cycle. The control request, when given, must be the current one with approval.
    IpadUnifiedViewerLifecycleFrame
    requestViewerSuspend(const IpadUnifiedScreenOfferFrame& offer, const std::string& lifecycleGeneration,
                         const std::optional<IpadUnifiedControlRequestFrame>& control);
    IpadUnifiedViewerLifecycleFrame
    requestViewerResume(const IpadUnifiedScreenOfferFrame& offer, const std::string& lifecycleGeneration,
                        const std::optional<IpadUnifiedControlRequestFrame>& control);

    // Control of the host's pointer on the viewed screen. One batch is written at
    // a time; samples that come meanwhile wait, merged, as the next batch.
    IpadUnifiedControlRequestFrame requestControl(const IpadUnifiedScreenOfferFrame& offer);
    void sendControlInputBatch(const IpadUnifiedControlRequestFrame& request,
                               const std::vector<IpadUnifiedControlInputSample>& samples);
    // Holds input back (the application went inactive or its viewer was
    // suspended); only "cancelled" samples may go out with it.
    void suspendControlInput(const IpadUnifiedControlRequestFrame& request,
                             const std::vector<IpadUnifiedControlInputSample>& cancellationSamples);
    void restoreRetainedControlInput(const IpadUnifiedControlRequestFrame& request);
    bool restoreControlInputAfterInactive(const IpadUnifiedControlRequestFrame& request);
    void stopControl(const IpadUnifiedControlRequestFrame& request, const std::string& reason);
    // The pending samples with the new ones: per contact and source only the last
    // "moved" stays, ordered by event id, then the batch rule.
    static std::vector<IpadUnifiedControlInputSample>
    mergePendingControlInput(const std::vector<IpadUnifiedControlInputSample>& pending,
                             const std::vector<IpadUnifiedControlInputSample>& incoming);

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
    requestSignaturePadRegion(const IpadUnifiedScreenOfferFrame& screenOffer, std::int64_t sourceWidth,
                              std::int64_t sourceHeight, double regionU, double regionV, double regionWidth,
                              double regionHeight, std::uint64_t frameSequence,
                              const std::string& orientation);

    // For tests and the fuzz target: one received payload through the dispatch, as
    // the transport delivers it (a refusal emits closed and closes).
    void receivePayloadForTesting(const Bytes& payload);

private:
    friend struct IpadUnifiedWorkspaceClientTestAccess; // tests reach the checks and the state

    IpadUnifiedWorkspaceClient(IpadUnifiedWorkspaceEndpoint endpoint, IpadUnifiedWorkspaceIdentity identity,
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
    void emit(const IpadUnifiedWorkspaceEvent& event) const;
    // At most one per client, none after close().
    void emitGuardedClosed(const std::string& reason);

    // Dispatch (+Dispatch.cpp)
    void handle(const Bytes& payload);
    void handleScreenFrame(const std::string& type, const platform::Json& json);
    void handleControlFrame(const std::string& type, const platform::Json& json);
    void handleSignaturePadFrame(const std::string& type, const platform::Json& json);
    void handleCameraFrame(const std::string& type, const platform::Json& json);

    // Ownership (+Ownership.cpp)
    void validate(const IpadUnifiedWorkspaceStateFrame& frame) const;
    void updateWorkspaceOwner(const IpadUnifiedWorkspaceStateFrame& frame); // lock held
    void validate(const IpadUnifiedScreenOfferFrame& offer) const;
    void validate(const SignaturePadOfferFrame& offer) const;
    void validateCurrentScreen(const IpadUnifiedScreenOfferFrame& offer) const;
    void validateCurrentControl(const IpadUnifiedControlRequestFrame& request, bool requiresActive) const;

    // Screen (+Screen.cpp); the lock held where said.
    void bindCurrentScreen(const IpadUnifiedScreenOfferFrame& offer);  // lock held; staleOwner
    void clearCurrentScreen(const IpadUnifiedScreenOfferFrame& offer); // lock held
    void handleViewerLifecycleResponse(const IpadUnifiedViewerLifecycleFrame& frame);
    IpadUnifiedViewerLifecycleFrame
    requestViewerLifecycle(const IpadUnifiedScreenOfferFrame& offer, const std::string& lifecycleGeneration,
                           const std::optional<IpadUnifiedControlRequestFrame>& control, bool resume);
    // A host screen state or stop of the offer this client cleared itself.
    template <class Frame> bool namesLocallyClearedScreen(const Frame& frame) const;

    // Control, camera and signature pad records; the lock held.
    void clearCurrentControl(const IpadUnifiedControlRequestFrame& request);
    void sendControlInputBatchFrame(const IpadUnifiedControlRequestFrame& request,
                                    const std::vector<IpadUnifiedControlInputSample>& samples);
    void controlInputSendCompleted(const IpadUnifiedControlRequestFrame& request, std::exception_ptr error);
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
    const IpadUnifiedWorkspaceEndpoint endpoint_;
    const IpadUnifiedWorkspaceIdentity identity_;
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
    const IpadWallClock clock_;
    const std::function<std::int64_t()> uptimeNanoseconds_;
    bool connectionTaken_ = false; // the connection came from the DNS-SD route

    // 12-32: under lock_.
    bool intentionallyClosed_ = false;
    bool didEmitClosed_ = false;
    bool didSendInitialRequest_ = false;
    bool didBeginSession_ = false;
    std::optional<std::string> activeSessionID_;
    std::optional<std::string> activeConnectionInstanceID_;
    std::optional<IpadWorkspaceEndOwner> pendingWorkspaceEnd_;
    std::optional<IpadUnifiedScreenOfferFrame> currentScreenOffer_;
    std::optional<IpadUnifiedControlRequestFrame> currentControlRequest_;
    bool controlApprovalActive_ = false;
    bool controlInputSuspendedForLifecycle_ = false;
    platform::Uuid controlInputEpoch_;
    std::optional<WorkspaceCameraRequest> currentCameraRequest_;
    std::optional<std::string> currentCameraStreamID_;
    bool controlInputActive_ = false;
    std::optional<IpadUnifiedControlRequestFrame> controlInputSendInFlightRequest_;
    std::optional<PendingControlInput> pendingControlInput_;
    std::optional<SignaturePadOfferFrame> currentSignaturePadOffer_;
    std::optional<SignaturePadOfferFrame> pendingSignaturePadReselectionOffer_;
    std::optional<IpadUnifiedViewerLifecycleFrame> pendingViewerLifecycleRequest_;
    std::optional<IpadUnifiedViewerLifecycleFrame> retainedViewerLifecycleRequest_;
    // The host keeps sharing a screen this client cleared itself and later stops
    // it: that stop or state is dropped instead of ending the workspace.
    std::optional<IpadUnifiedScreenOfferFrame> locallyClearedScreenOffer_;
};

} // namespace quandrel
