#include "QuandrelHarnessKit/TabletClient/IpadUnifiedWorkspaceClient.hpp"

#include "Platform/Json/Json.hpp"

#include <array>

namespace quandrel {

namespace {

namespace Lifecycle = IpadUnifiedViewerLifecycleContract;
namespace LifecycleValidator = IpadUnifiedViewerLifecycleValidator;

constexpr std::array<std::string_view, 4> screenStates = {"accepted", "active", "stopped", "failed"};

template <class Frame> bool namesOffer(const Frame& frame, const IpadUnifiedScreenOfferFrame& offer) {
    return frame.requestID == offer.requestID && frame.hostDeviceID == offer.hostDeviceID &&
           frame.clientDeviceID == offer.clientDeviceID && frame.sessionID == offer.sessionID &&
           frame.connectionInstanceID == offer.connectionInstanceID &&
           frame.screenOperationID == offer.screenOperationID && frame.streamID == offer.streamID;
}

} // namespace

void IpadUnifiedWorkspaceClient::bindCurrentScreen(const IpadUnifiedScreenOfferFrame& offer) {
    if (currentScreenOffer_ && *currentScreenOffer_ != offer) {
        throw IpadUnifiedWorkspaceError::staleOwner();
    }
    currentScreenOffer_ = offer;
}

void IpadUnifiedWorkspaceClient::clearCurrentScreen(const IpadUnifiedScreenOfferFrame& offer) {
    if (currentScreenOffer_ != offer) {
        return;
    }
    currentScreenOffer_.reset();
    currentControlRequest_.reset();
    controlApprovalActive_ = false;
    controlInputActive_ = false;
    controlInputSuspendedForLifecycle_ = false;
    controlInputEpoch_ = platform::Uuid::random();
    controlInputSendInFlightRequest_.reset();
    pendingControlInput_.reset();
    pendingViewerLifecycleRequest_.reset();
    retainedViewerLifecycleRequest_.reset();
}

template <class Frame> bool IpadUnifiedWorkspaceClient::namesLocallyClearedScreen(const Frame& frame) const {
    std::lock_guard guard(lock_);
    return locallyClearedScreenOffer_ && namesOffer(frame, *locallyClearedScreenOffer_);
}

template bool IpadUnifiedWorkspaceClient::namesLocallyClearedScreen(const IpadUnifiedScreenStateFrame&) const;
template bool IpadUnifiedWorkspaceClient::namesLocallyClearedScreen(const IpadUnifiedScreenStopFrame&) const;

void IpadUnifiedWorkspaceClient::sendScreenState(const IpadUnifiedScreenOfferFrame& offer,
                                                 const std::string& state, const std::string& message) {
    validateCurrentScreen(offer);
    if (std::find(screenStates.begin(), screenStates.end(), state) == screenStates.end()) {
        throw IpadUnifiedWorkspaceError::invalidFrame("Unsupported Screen state.");
    }
    send(IpadUnifiedScreenStateFrame(offer, state, message));
    if (state == "stopped") {
        std::lock_guard guard(lock_);
        if (currentScreenOffer_ == offer) {
            locallyClearedScreenOffer_ = offer;
        }
        clearCurrentScreen(offer);
    }
}

void IpadUnifiedWorkspaceClient::stopScreen(const IpadUnifiedScreenOfferFrame& offer,
                                            const std::string& reason) {
    validateCurrentScreen(offer);
    send(IpadUnifiedScreenStopFrame(offer, reason));
}

void IpadUnifiedWorkspaceClient::invalidateViewerLocally(const IpadUnifiedScreenOfferFrame& offer) {
    std::lock_guard guard(lock_);
    if (currentScreenOffer_ == offer) {
        locallyClearedScreenOffer_ = offer;
    }
    clearCurrentScreen(offer);
}

IpadUnifiedViewerLifecycleFrame IpadUnifiedWorkspaceClient::requestViewerSuspend(
    const IpadUnifiedScreenOfferFrame& offer, const std::string& lifecycleGeneration,
    const std::optional<IpadUnifiedControlRequestFrame>& control) {
    return requestViewerLifecycle(offer, lifecycleGeneration, control, false);
}

IpadUnifiedViewerLifecycleFrame IpadUnifiedWorkspaceClient::requestViewerResume(
    const IpadUnifiedScreenOfferFrame& offer, const std::string& lifecycleGeneration,
    const std::optional<IpadUnifiedControlRequestFrame>& control) {
    return requestViewerLifecycle(offer, lifecycleGeneration, control, true);
}

IpadUnifiedViewerLifecycleFrame IpadUnifiedWorkspaceClient::requestViewerLifecycle(
    const IpadUnifiedScreenOfferFrame& offer, const std::string& lifecycleGeneration,
    const std::optional<IpadUnifiedControlRequestFrame>& control, bool resume) {
    validateCurrentScreen(offer);
    std::optional<std::string> controlOperationID;
    if (control) {
        validateCurrentControl(*control, false);
        std::lock_guard guard(lock_);
        if (!controlApprovalActive_ || (resume && !controlInputSuspendedForLifecycle_)) {
            throw IpadUnifiedWorkspaceError::staleOwner();
        }
        controlOperationID = control->operationID;
    }
    const IpadUnifiedViewerLifecycleFrame frame(
        offer, lifecycleGeneration, controlOperationID,
        std::string(resume ? Lifecycle::resumeRequested : Lifecycle::suspendRequested),
        std::string(resume ? Lifecycle::appForeground : Lifecycle::appBackground), std::nullopt,
        uptimeNanoseconds_());
    LifecycleValidator::validateClientRequest(frame, offer);
    {
        std::lock_guard guard(lock_);
        if (!resume) {
            if (pendingViewerLifecycleRequest_ || retainedViewerLifecycleRequest_) {
                throw IpadUnifiedWorkspaceError::staleOwner();
            }
        } else {
            const auto& retained = retainedViewerLifecycleRequest_;
            if (pendingViewerLifecycleRequest_ || !retained ||
                retained->lifecycleGeneration != lifecycleGeneration ||
                retained->controlOperationID != frame.controlOperationID ||
                retained->screenOperationID != frame.screenOperationID ||
                retained->screenStreamID != frame.screenStreamID ||
                retained->mediaGeneration != frame.mediaGeneration) {
                throw IpadUnifiedWorkspaceError::staleOwner();
            }
        }
        pendingViewerLifecycleRequest_ = frame;
    }
    try {
        send(frame);
    } catch (...) {
        std::lock_guard guard(lock_);
        if (pendingViewerLifecycleRequest_ == frame) {
            pendingViewerLifecycleRequest_.reset();
        }
        throw;
    }
    return frame;
}

void IpadUnifiedWorkspaceClient::handleViewerLifecycleResponse(const IpadUnifiedViewerLifecycleFrame& frame) {
    std::optional<IpadUnifiedScreenOfferFrame> offer;
    std::optional<IpadUnifiedViewerLifecycleFrame> pending;
    std::optional<IpadUnifiedViewerLifecycleFrame> retained;
    {
        std::lock_guard guard(lock_);
        offer = currentScreenOffer_;
        pending = pendingViewerLifecycleRequest_;
        retained = retainedViewerLifecycleRequest_;
    }
    if (!offer) {
        return;
    }
    try {
        if (frame.phase == Lifecycle::suspended) {
            if (!pending || pending->phase != Lifecycle::suspendRequested) {
                return;
            }
            LifecycleValidator::validateHostResponse(frame, *pending, *offer);
            {
                std::lock_guard guard(lock_);
                if (currentScreenOffer_ == offer && pendingViewerLifecycleRequest_ == pending) {
                    pendingViewerLifecycleRequest_.reset();
                    retainedViewerLifecycleRequest_ = pending;
                }
            }
            emit(IpadUnifiedWorkspaceEvent::viewerLifecycle(frame, std::nullopt));
        } else if (frame.phase == Lifecycle::resumed) {
            if (!pending || pending->phase != Lifecycle::resumeRequested || !retained ||
                retained->lifecycleGeneration != pending->lifecycleGeneration) {
                return;
            }
            LifecycleValidator::validateHostResponse(frame, *pending, *offer);
            const auto resumed = LifecycleValidator::resumedOffer(frame, *offer);
            {
                std::lock_guard guard(lock_);
                if (currentScreenOffer_ == offer && pendingViewerLifecycleRequest_ == pending &&
                    retainedViewerLifecycleRequest_ == retained) {
                    currentScreenOffer_ = resumed;
                    pendingViewerLifecycleRequest_.reset();
                    retainedViewerLifecycleRequest_.reset();
                }
            }
            emit(IpadUnifiedWorkspaceEvent::viewerLifecycle(frame, resumed));
        } else if (frame.phase == Lifecycle::expired) {
            const auto& request = retained ? retained : pending;
            if (!request) {
                return;
            }
            LifecycleValidator::validateHostResponse(frame, *request, *offer);
            {
                std::lock_guard guard(lock_);
                clearCurrentScreen(*offer);
            }
            emit(IpadUnifiedWorkspaceEvent::viewerLifecycle(frame, std::nullopt));
        }
    } catch (const std::exception&) {
        // An answer the lifecycle rules refuse is dropped, not reported.
    }
}

} // namespace quandrel
