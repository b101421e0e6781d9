#pragma once

// Reaches into the workspace service for tests and fuzzing (no test framework here).

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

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
struct MacUnifiedWorkspaceServiceTestAccess {
    // What the listener reports from its queue.
    static void listenerReady(MacUnifiedWorkspaceService& service, std::uint16_t port) {
        service.listenerRoom_->didBecomeReady(port, {});
    }
    static void listenerRegistration(MacUnifiedWorkspaceService& service,
                                     const platform::DnsSdRegistrationChange& change) {
        service.listenerRoom_->registrationChanged(change);
    }
    // Without words no endpoint can be described.
    static void setHostCapabilities(MacUnifiedWorkspaceService& service, std::vector<std::string> words) {
        std::lock_guard guard(service.lock_);
        service.hostCapabilities_ = std::move(words);
    }
    static void forgetPendingPeerBindingKey(MacUnifiedWorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        service.pendingPeerBindingKey_.reset();
    }
    // An end as the frame dispatcher hands it on, past the end frame's validator.
    static void remoteWorkspaceEnd(MacUnifiedWorkspaceService& service, const std::string& sessionID,
                                   const std::string& connectionInstanceID) {
        service.applyRemoteWorkspaceEnd(sessionID, connectionInstanceID, true, false);
    }
    static void listenerFailure(MacUnifiedWorkspaceService& service, const platform::NetworkError& error,
                                std::uint16_t requestedPort) {
        service.listenerRoom_->didFail(error, requestedPort);
    }
    // What the host screen runtime reports of its viewer's stream.
    static void viewerStream(MacUnifiedWorkspaceService& service, const std::string& streamID, bool connected) {
        service.room<MacUnifiedScreenRoom>().viewerStreamChanged(streamID, connected);
    }
    static void makeActive(MacUnifiedWorkspaceService& service,
                           MacUnifiedWorkspaceConnection::Pointer connection,
                           MacUnifiedActiveConnectionLifecycle lifecycle) {
        std::lock_guard lifecycleGuard(service.screenStartLifecycleLock_);
        std::lock_guard guard(service.lock_);
        service.activeConnection_ = std::move(connection);
        service.activeConnectionLifecycle_ = lifecycle;
        ++service.activeConnectionGeneration_;
    }
    // Lets go of every connection it holds without cancelling any: a harness that keeps
    // a connection for later keeps it open past the service.
    static void releaseConnections(MacUnifiedWorkspaceService& service) {
        std::lock_guard lifecycleGuard(service.screenStartLifecycleLock_);
        std::lock_guard guard(service.lock_);
        service.activeConnection_.reset();
        service.pendingConnections_.clear();
    }
    static void setFiles(MacUnifiedWorkspaceService& service,
                         std::optional<MacUnifiedFileSendOperation> outgoing,
                         std::shared_ptr<MacUnifiedFileReceiveOperation> incoming,
                         std::shared_ptr<FileSendCompletionEvidence<MacUnifiedOperationOwner>> evidence) {
        std::lock_guard guard(service.lock_);
        service.room<MacUnifiedFilesRoom>().outgoing_ = std::move(outgoing);
        service.room<MacUnifiedFilesRoom>().incoming_ = std::move(incoming);
        service.room<MacUnifiedFilesRoom>().analyticsSendEvidence_ = std::move(evidence);
    }
    // The outgoing send and its completion evidence, as the chunk task holds them.
    static std::pair<std::optional<MacUnifiedFileSendOperation>,
                     std::shared_ptr<FileSendCompletionEvidence<MacUnifiedOperationOwner>>>
    outgoingFile(MacUnifiedWorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return {service.room<MacUnifiedFilesRoom>().outgoing_,
                service.room<MacUnifiedFilesRoom>().analyticsSendEvidence_};
    }
    // What the chunk task does once the final chunk is delivered.
    static void publishConfirmedFileSend(
        MacUnifiedWorkspaceService& service, const MacUnifiedFileSendOperation& send,
        const std::shared_ptr<FileSendCompletionEvidence<MacUnifiedOperationOwner>>& evidence) {
        service.room<MacUnifiedFilesRoom>().publishConfirmedSend(send, evidence);
    }
    // The installed feature handler, as a connection thread would call it.
    static MacUnifiedWorkspaceService::FeatureHandler featureHandler(MacUnifiedWorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.publisher_->featureHandler_;
    }
    static MacUnifiedWorkspaceService::SnapshotHandler snapshotHandler(MacUnifiedWorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.publisher_->snapshotHandler_;
    }
    // Runs on the publishing thread between its read of a state and its action.
    static void setPublicationReadHook(MacUnifiedWorkspaceService& service,
                                       std::function<void(const MacDesktopWorkspaceSnapshot&)> hook) {
        service.publisher_->readHook_ = std::move(hook);
    }
    static bool hasIncomingFile(MacUnifiedWorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.room<MacUnifiedFilesRoom>().incoming_ != nullptr;
    }
    // Until every step the files room's write stage took so far has run (the chunks
    // a connection handed it among them).
    // The digest workers of received file chunks while a connection holds them: held
    // here too, they outlive that connection and serve the next one.
    static std::shared_ptr<const void> fileCheckWorkers(MacUnifiedWorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.room<MacUnifiedFilesRoom>().checkWorkers_.lock();
    }
    static void waitForFileStage(MacUnifiedWorkspaceService& service) {
        std::promise<void> ran;
        auto done = ran.get_future();
        service.room<MacUnifiedFilesRoom>().enqueueReceiveStep([&ran] { ran.set_value(); });
        done.wait();
    }
    // The port a listener would have bound: requests are admitted on it.
    static void setListenerPort(MacUnifiedWorkspaceService& service, std::uint16_t port) {
        std::lock_guard guard(service.lock_);
        service.listenerRoom_->listenerPort_ = port;
    }
    // The service acts on the coordinator's newest state, as after its own changes.
    static void publishWorkspace(MacUnifiedWorkspaceService& service) { service.emitSnapshot(); }
    static void setPendingPeerCapabilities(MacUnifiedWorkspaceService& service,
                                           std::vector<std::string> words) {
        std::lock_guard guard(service.lock_);
        service.pendingPeerCapabilities_ = std::move(words);
    }
    static void replaceHostScreenRuntime(MacUnifiedWorkspaceService& service,
                                         std::unique_ptr<MacUnifiedHostScreenRuntime> runtime) {
        service.room<MacUnifiedScreenRoom>().runtime_ = std::move(runtime);
    }
    static void setCameraRequest(MacUnifiedWorkspaceService& service,
                                 std::optional<WorkspaceCameraRequest> request) {
        std::lock_guard guard(service.lock_);
        service.room<MacUnifiedCameraRoom>().currentRequest_ = std::move(request);
    }
    // A camera operation as an approval leaves it: the request, its stream and the output.
    static void setCameraOperation(MacUnifiedWorkspaceService& service, WorkspaceCameraRequest request,
                                   std::optional<std::string> streamID,
                                   std::shared_ptr<MacUnifiedCameraFramePublishing> output, bool direct) {
        std::lock_guard guard(service.lock_);
        service.room<MacUnifiedCameraRoom>().currentRequest_ = std::move(request);
        service.room<MacUnifiedCameraRoom>().currentStreamID_ = std::move(streamID);
        service.room<MacUnifiedCameraRoom>().outputPublisher_ = std::move(output);
        service.room<MacUnifiedCameraRoom>().directOutput_ = direct;
    }
    static void setRetainedScreenBroadcast(MacUnifiedWorkspaceService& service, WorkspaceCameraRequest request,
                                           std::string streamID) {
        std::lock_guard guard(service.lock_);
        service.room<MacUnifiedCameraRoom>().retainedScreenBroadcast_ =
            std::make_pair(std::move(request), std::move(streamID));
    }
    static bool hasCameraDecoder(MacUnifiedWorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.room<MacUnifiedCameraRoom>().videoDecoder_ != nullptr;
    }
    static std::shared_ptr<MacUnifiedCameraFramePublishing> cameraOutput(MacUnifiedWorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.room<MacUnifiedCameraRoom>().outputPublisher_;
    }
    static std::shared_ptr<platform::PixelBufferPool>
    cameraPictureBuffers(MacUnifiedWorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.room<MacUnifiedCameraRoom>().pictureBuffers_;
    }
    static void setSignaturePadOffer(MacUnifiedWorkspaceService& service,
                                     std::optional<SignaturePadOfferFrame> offer) {
        std::lock_guard guard(service.lock_);
        service.room<MacUnifiedSignaturePadRoom>().offer_ = std::move(offer);
    }
    static bool hasSignaturePadOffer(MacUnifiedWorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.room<MacUnifiedSignaturePadRoom>().offer_.has_value();
    }
    static std::optional<MacUnifiedScreenOfferFrame>
    recentlyStoppedScreenOffer(MacUnifiedWorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.room<MacUnifiedScreenRoom>().recentlyStoppedOffer_;
    }
    static void setViewerMediaGeneration(MacUnifiedWorkspaceService& service, std::int64_t generation) {
        std::lock_guard guard(service.lock_);
        service.room<MacUnifiedViewerRoom>().mediaGeneration_ = generation;
    }
    static std::int64_t viewerMediaGeneration(MacUnifiedWorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.room<MacUnifiedViewerRoom>().mediaGeneration_;
    }
    static std::mutex& screenStartLifecycleLock(MacUnifiedWorkspaceService& service) {
        return service.screenStartLifecycleLock_;
    }
    // Runs between the screen start's checks and its locked start.
    static void setScreenStartAfterChecks(MacUnifiedWorkspaceService& service, std::function<void()> hook) {
        service.room<MacUnifiedScreenRoom>().startAfterChecks_ = std::move(hook);
    }
    // Runs after the coordinator took an incoming request, before its connection is adopted.
    static void setRequestAdmissionAfterReceive(MacUnifiedWorkspaceService& service, std::function<void()> hook) {
        service.requestAdmissionAfterReceive_ = std::move(hook);
    }
    // Runs when the host's allow or deny finds a request still being admitted.
    static void setRequestDecisionWaitsForAdmission(MacUnifiedWorkspaceService& service,
                                                    std::function<void()> hook) {
        service.requestDecisionWaitsForAdmission_ = std::move(hook);
    }
    static void receiveViewerLifecycle(MacUnifiedWorkspaceService& service,
                                       const IpadUnifiedViewerLifecycleFrame& frame,
                                       const MacUnifiedWorkspaceConnection::Pointer& connection) {
        service.room<MacUnifiedViewerRoom>().receiveLifecycle(frame, connection);
    }
    static void waitForViewerResumeCaptureReadiness(MacUnifiedWorkspaceService& service) {
        service.room<MacUnifiedViewerRoom>().waitForResumeCaptureReadiness();
    }
    static bool hasRetainedViewerLifecycle(MacUnifiedWorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.room<MacUnifiedViewerRoom>().retainedLifecycle_.has_value();
    }
    static bool hasDeadlineJob(MacUnifiedWorkspaceService& service) {
        std::lock_guard guard(service.lock_);
        return service.room<MacUnifiedScreenRoom>().startDeadlineJob_.has_value();
    }
    static void setClipboardImageChunkHook(MacUnifiedWorkspaceService& service,
                                           std::function<void(std::int64_t)> hook) {
        service.room<MacUnifiedClipboardRoom>().imageChunkHandedOver_ = std::move(hook);
    }

    // ---- Quit-time releases and camera state (the application model's lifecycle tests) ----
    // Runtimes whose stops run `screenStop` and `signatureStop` in place of their own.
    static void replaceQuitReleases(MacUnifiedWorkspaceService& service, std::function<void()> screenStop,
                                    std::function<void()> signatureStop) {
        struct Screen final : MacUnifiedHostScreenRuntime {
            Screen(const std::map<std::string, std::string>& environment, std::function<void()> body)
                : MacUnifiedHostScreenRuntime(environment), body(std::move(body)) {}
            void stop(std::string_view) override { body(); }
            std::function<void()> body;
        };
        struct Signature final : MacUnifiedSignaturePadRuntime {
            Signature(const std::map<std::string, std::string>& environment, std::function<void()> body)
                : MacUnifiedSignaturePadRuntime(environment), body(std::move(body)) {}
            void stop() override { body(); }
            std::function<void()> body;
        };
        service.room<MacUnifiedScreenRoom>().runtime_ =
            std::make_unique<Screen>(service.environment_, std::move(screenStop));
        service.room<MacUnifiedSignaturePadRoom>().runtime_ =
            std::make_unique<Signature>(service.environment_, std::move(signatureStop));
    }
    static void setCameraSnapshot(MacUnifiedWorkspaceService& service, MacUnifiedCameraSnapshot snapshot) {
        service.setCameraSnapshot(std::move(snapshot));
    }
    // As a camera stream that outlived its control connection would leave it.
    static void retainScreenBroadcast(MacUnifiedWorkspaceService& service, WorkspaceCameraRequest request,
                                      std::string streamID) {
        std::lock_guard guard(service.lock_);
        service.room<MacUnifiedCameraRoom>().retainedScreenBroadcast_ =
            std::make_pair(std::move(request), std::move(streamID));
    }
    // ---- The application model's signature pad tests ----
    static void setSignaturePadRegion(MacUnifiedWorkspaceService& service,
                                      std::optional<MacUnifiedSignaturePadRegion> region) {
        std::lock_guard guard(service.lock_);
        service.room<MacUnifiedSignaturePadRoom>().region_ = std::move(region);
    }
    // A stand-in for the region stream (no display host), for a start as the user makes it.
    static void setSignaturePadRuntime(MacUnifiedWorkspaceService& service,
                                       std::unique_ptr<MacUnifiedSignaturePadRuntime> runtime) {
        service.room<MacUnifiedSignaturePadRoom>().runtime_ = std::move(runtime);
    }
    static MacUnifiedSignaturePadInputInjector& signaturePadInjector(MacUnifiedWorkspaceService& service) {
        return *service.room<MacUnifiedSignaturePadRoom>().injector_;
    }
};

} // namespace quandrel
