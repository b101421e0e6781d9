#pragma once

// Reaches into the workspace service for tests and fuzzing (no test framework here).

#include "Workspace/Connectivity/WorkspaceService.hpp"

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quandrel {

// Sets the fields that other operation groups own, as they would.
struct WorkspaceServiceTestAccess {
    // What the listener reports from its queue.
    static void listenerReady(WorkspaceService& service, std::uint16_t port) {
        service.connectionListener_->didBecomeReady(port, {});
    }
    static void listenerRegistration(WorkspaceService& service,
                                     const platform::DnsSdRegistrationChange& change) {
        service.connectionListener_->registrationChanged(change);
    }
    // Without words no endpoint can be described.
    static void setHostCapabilities(WorkspaceService& service, std::vector<std::string> words) {
        std::lock_guard guard(service.lock_);
        service.hostCapabilities_ = std::move(words);
    }
    static void forgetPendingPeerBindingKey(WorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        service.pendingPeerBindingKey_.reset();
    }
    // An end as the frame dispatcher hands it on, past the end frame's validator.
    static void remoteWorkspaceEnd(WorkspaceService& service, const std::string& sessionID,
                                   const std::string& connectionInstanceID) {
        service.applyRemoteWorkspaceEnd(sessionID, connectionInstanceID, true, false);
    }
    static void listenerFailure(WorkspaceService& service, const platform::NetworkError& error,
                                std::uint16_t requestedPort) {
        service.connectionListener_->didFail(error, requestedPort);
    }
    // What the host screen runtime reports of its viewer's stream.
    static void viewerStream(WorkspaceService& service, const std::string& streamID, bool connected) {
        service.room<ScreenRoom>().viewerStreamChanged(streamID, connected);
    }
    static void makeActive(WorkspaceService& service,
                           WorkspaceConnection::Pointer connection,
                           ActiveConnectionLifecycle lifecycle) {
        std::lock_guard lifecycleGuard(service.screenStartLifecycleLock_);
        std::lock_guard guard(service.lock_);
        service.activeConnection_ = std::move(connection);
        service.activeConnectionLifecycle_ = lifecycle;
        ++service.activeConnectionGeneration_;
    }
    // Lets go of every connection it holds without cancelling any: a harness that keeps
    // a connection for later keeps it open past the service.
    static void releaseConnections(WorkspaceService& service) {
        std::lock_guard lifecycleGuard(service.screenStartLifecycleLock_);
        std::lock_guard guard(service.lock_);
        service.activeConnection_.reset();
        service.pendingConnections_.clear();
    }
    static void setFiles(WorkspaceService& service,
                         std::optional<FileSendOperation> outgoing,
                         std::shared_ptr<FileReceiveOperation> incoming,
                         std::shared_ptr<FileSendCompletionEvidence<OperationOwner>> evidence) {
        std::lock_guard guard(service.lock_);
        service.room<FilesRoom>().outgoing_ = std::move(outgoing);
        service.room<FilesRoom>().incoming_ = std::move(incoming);
        service.room<FilesRoom>().analyticsSendEvidence_ = std::move(evidence);
    }
    // The outgoing send and its completion evidence, as the chunk task holds them.
    static std::pair<std::optional<FileSendOperation>,
                     std::shared_ptr<FileSendCompletionEvidence<OperationOwner>>>
    outgoingFile(WorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return {service.room<FilesRoom>().outgoing_,
                service.room<FilesRoom>().analyticsSendEvidence_};
    }
    // What the chunk task does once the final chunk is delivered.
    static void publishConfirmedFileSend(
        WorkspaceService& service, const FileSendOperation& send,
        const std::shared_ptr<FileSendCompletionEvidence<OperationOwner>>& evidence) {
        service.room<FilesRoom>().publishConfirmedSend(send, evidence);
    }
    // The installed feature handler, as a connection thread would call it.
    static WorkspaceService::FeatureHandler featureHandler(WorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.publisher_->featureHandler_;
    }
    static WorkspaceService::SnapshotHandler snapshotHandler(WorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.publisher_->snapshotHandler_;
    }
    // Runs on the publishing thread between its read of a state and its action.
    static void setPublicationReadHook(WorkspaceService& service,
                                       std::function<void(const DesktopWorkspaceSnapshot&)> hook) {
        service.publisher_->readHook_ = std::move(hook);
    }
    static bool hasIncomingFile(WorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.room<FilesRoom>().incoming_ != nullptr;
    }
    // Until every step the files room's write stage took so far has run (the chunks
    // a connection handed it among them).
    // The digest workers of received file chunks while a connection holds them: held
    // here too, they outlive that connection and serve the next one.
    static std::shared_ptr<const void> fileCheckWorkers(WorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.room<FilesRoom>().checkWorkers_.lock();
    }
    static void waitForFileStage(WorkspaceService& service) {
        std::promise<void> ran;
        auto done = ran.get_future();
        service.room<FilesRoom>().enqueueReceiveStep([&ran] { ran.set_value(); });
        done.wait();
    }
    // The port a listener would have bound: requests are admitted on it.
    static void setListenerPort(WorkspaceService& service, std::uint16_t port) {
        std::lock_guard guard(service.lock_);
        service.connectionListener_->listenerPort_ = port;
    }
    // The service acts on the coordinator's newest state, as after its own changes.
    static void publishWorkspace(WorkspaceService& service) { service.emitSnapshot(); }
    static void setPendingPeerCapabilities(WorkspaceService& service,
                                           std::vector<std::string> words) {
        std::lock_guard guard(service.lock_);
        service.pendingPeerCapabilities_ = std::move(words);
    }
    static void replaceHostScreenRuntime(WorkspaceService& service,
                                         std::unique_ptr<HostScreenRuntime> runtime) {
        service.room<ScreenRoom>().runtime_ = std::move(runtime);
    }
    static void setCameraRequest(WorkspaceService& service,
                                 std::optional<WorkspaceCameraRequest> request) {
        std::lock_guard guard(service.lock_);
        service.room<CameraRoom>().currentRequest_ = std::move(request);
    }
    // A camera operation as an approval leaves it: the request, its stream and the output.
    static void setCameraOperation(WorkspaceService& service, WorkspaceCameraRequest request,
                                   std::optional<std::string> streamID,
                                   std::shared_ptr<CameraFramePublishing> output, bool direct) {
        std::lock_guard guard(service.lock_);
        service.room<CameraRoom>().currentRequest_ = std::move(request);
        service.room<CameraRoom>().currentStreamID_ = std::move(streamID);
        service.room<CameraRoom>().outputPublisher_ = std::move(output);
        service.room<CameraRoom>().directOutput_ = direct;
    }
    static void setRetainedScreenBroadcast(WorkspaceService& service, WorkspaceCameraRequest request,
                                           std::string streamID) {
        std::lock_guard guard(service.lock_);
        service.room<CameraRoom>().retainedScreenBroadcast_ =
            std::make_pair(std::move(request), std::move(streamID));
    }
    static bool hasCameraDecoder(WorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.room<CameraRoom>().videoDecoder_ != nullptr;
    }
    static std::shared_ptr<CameraFramePublishing> cameraOutput(WorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.room<CameraRoom>().outputPublisher_;
    }
    static std::shared_ptr<platform::PixelBufferPool>
    cameraPictureBuffers(WorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.room<CameraRoom>().pictureBuffers_;
    }
    static void setSignaturePadOffer(WorkspaceService& service,
                                     std::optional<SignaturePadOfferFrame> offer) {
        std::lock_guard guard(service.lock_);
        service.room<SignaturePadRoom>().offer_ = std::move(offer);
    }
    static bool hasSignaturePadOffer(WorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.room<SignaturePadRoom>().offer_.has_value();
    }
    static std::optional<ScreenOfferFrame>
    recentlyStoppedScreenOffer(WorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.room<ScreenRoom>().recentlyStoppedOffer_;
    }
    static void setViewerMediaGeneration(WorkspaceService& service, std::int64_t generation) {
        std::lock_guard guard(service.lock_);
        service.room<ViewerRoom>().mediaGeneration_ = generation;
    }
    static std::int64_t viewerMediaGeneration(WorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.room<ViewerRoom>().mediaGeneration_;
    }
    static std::mutex& screenStartLifecycleLock(WorkspaceService& service) {
        return service.screenStartLifecycleLock_;
    }
    // Runs between the screen start's checks and its locked start.
    static void setScreenStartAfterChecks(WorkspaceService& service, std::function<void()> hook) {
        service.room<ScreenRoom>().startAfterChecks_ = std::move(hook);
    }
    // Runs after the coordinator took an incoming request, before its connection is adopted.
    static void setRequestAdmissionAfterReceive(WorkspaceService& service, std::function<void()> hook) {
        service.requestAdmissionAfterReceive_ = std::move(hook);
    }
    // Runs when the host's allow or deny finds a request still being admitted.
    static void setRequestDecisionWaitsForAdmission(WorkspaceService& service,
                                                    std::function<void()> hook) {
        service.requestDecisionWaitsForAdmission_ = std::move(hook);
    }
    static void receiveViewerLifecycle(WorkspaceService& service,
                                       const TabletViewerLifecycleFrame& frame,
                                       const WorkspaceConnection::Pointer& connection) {
        service.room<ViewerRoom>().receiveLifecycle(frame, connection);
    }
    static void waitForViewerResumeCaptureReadiness(WorkspaceService& service) {
        service.room<ViewerRoom>().waitForResumeCaptureReadiness();
    }
    static bool hasRetainedViewerLifecycle(WorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.room<ViewerRoom>().retainedLifecycle_.has_value();
    }
    static bool hasDeadlineJob(WorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.room<ScreenRoom>().startDeadlineJob_.has_value();
    }
    static void setClipboardImageChunkHook(WorkspaceService& service,
                                           std::function<void(std::int64_t)> hook) {
        service.room<ClipboardRoom>().imageChunkHandedOver_ = std::move(hook);
    }

    // ---- Quit-time releases and camera state (the application model's lifecycle tests) ----
    // Runtimes whose stops run `screenStop` and `signatureStop` in place of their own.
    static void replaceQuitReleases(WorkspaceService& service, std::function<void()> screenStop,
                                    std::function<void()> signatureStop) {
        struct Screen final : HostScreenRuntime {
            Screen(const std::map<std::string, std::string>& environment, std::function<void()> body)
                : HostScreenRuntime(environment), body(std::move(body)) {}
            void stop(std::string_view) override { body(); }
            std::function<void()> body;
        };
        struct Signature final : SignaturePadRuntime {
            Signature(const std::map<std::string, std::string>& environment, std::function<void()> body)
                : SignaturePadRuntime(environment), body(std::move(body)) {}
            void stop() override { body(); }
            std::function<void()> body;
        };
        service.room<ScreenRoom>().runtime_ =
            std::make_unique<Screen>(service.environment_, std::move(screenStop));
        service.room<SignaturePadRoom>().runtime_ =
            std::make_unique<Signature>(service.environment_, std::move(signatureStop));
    }
    static void setCameraSnapshot(WorkspaceService& service, CameraSnapshot snapshot) {
        service.setCameraSnapshot(std::move(snapshot));
    }
    // As a camera stream that outlived its control connection would leave it.
    static void retainScreenBroadcast(WorkspaceService& service, WorkspaceCameraRequest request,
                                      std::string streamID) {
        std::lock_guard guard(service.lock_);
        service.room<CameraRoom>().retainedScreenBroadcast_ =
            std::make_pair(std::move(request), std::move(streamID));
    }
    // ---- The application model's signature pad tests ----
    static void setSignaturePadRegion(WorkspaceService& service,
                                      std::optional<SignaturePadRegion> region) {
        std::lock_guard guard(service.lock_);
        service.room<SignaturePadRoom>().region_ = std::move(region);
    }
    // A stand-in for the region stream (no display host), for a start as the user makes it.
    static void setSignaturePadRuntime(WorkspaceService& service,
                                       std::unique_ptr<SignaturePadRuntime> runtime) {
        service.room<SignaturePadRoom>().runtime_ = std::move(runtime);
    }
    static SignaturePadInputInjector& signaturePadInjector(WorkspaceService& service) {
        return *service.room<SignaturePadRoom>().injector_;
    }
};

} // namespace quandrel
