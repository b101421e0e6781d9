#include "HarnessKit/TabletClient/TabletWorkspaceClient.hpp"

#include "Platform/Json/Json.hpp"

#include <array>

namespace quandrel {

namespace {

namespace Lifecycle = TabletViewerLifecycleContract;
namespace LifecycleValidator = TabletViewerLifecycleValidator;

constexpr std::array<std::string_view, 4> screenStates = {"accepted", "active", "stopped", "failed"};

template <class Frame> bool namesOffer(const Frame& frame, const TabletScreenOfferFrame& offer) {
    return frame.requestID == offer.requestID && frame.hostDeviceID == offer.hostDeviceID &&
           frame.clientDeviceID == offer.clientDeviceID && frame.sessionID == offer.sessionID &&
           frame.connectionInstanceID == offer.connectionInstanceID &&
           frame.screenOperationID == offer.screenOperationID && frame.streamID == offer.streamID;
}

} // namespace

void TabletWorkspaceClient::bindCurrentScreen(const TabletScreenOfferFrame& offer) {
    if (currentScreenOffer_ && *currentScreenOffer_ != offer) {
        throw TabletWorkspaceError::staleOwner();
    }
    currentScreenOffer_ = offer;
}

void TabletWorkspaceClient::clearCurrentScreen(const TabletScreenOfferFrame& offer) {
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

template <class Frame> bool TabletWorkspaceClient::namesLocallyClearedScreen(const Frame& frame) const {
    std::lock_guard guard(lock_);
    return locallyClearedScreenOffer_ && namesOffer(frame, *locallyClearedScreenOffer_);
}

template bool TabletWorkspaceClient::namesLocallyClearedScreen(const TabletScreenStateFrame&) const;
template bool TabletWorkspaceClient::namesLocallyClearedScreen(const TabletScreenStopFrame&) const;

void TabletWorkspaceClient::sendScreenState(const TabletScreenOfferFrame& offer,
                                                 const std::string& state, const std::string& message) {
    validateCurrentScreen(offer);
    if (std::find(screenStates.begin(), screenStates.end(), state) == screenStates.end()) {
        throw TabletWorkspaceError::invalidFrame("Unsupported Screen state.");
    }
    send(TabletScreenStateFrame(offer, state, message));
    if (state == "stopped") {
        std::lock_guard guard(lock_);
        if (currentScreenOffer_ == offer) {
            locallyClearedScreenOffer_ = offer;
        }
        clearCurrentScreen(offer);
    }
}

void TabletWorkspaceClient::stopScreen(const TabletScreenOfferFrame& offer,
                                            const std::string& reason) {
    validateCurrentScreen(offer);
    send(TabletScreenStopFrame(offer, reason));
}

void TabletWorkspaceClient::invalidateViewerLocally(const TabletScreenOfferFrame& offer) {
    std::lock_guard guard(lock_);
    if (currentScreenOffer_ == offer) {
        locallyClearedScreenOffer_ = offer;
    }
    clearCurrentScreen(offer);
}

TabletViewerLifecycleFrame TabletWorkspaceClient::requestViewerSuspend(
    const TabletScreenOfferFrame& offer, const std::string& lifecycleGeneration,
    const std::optional<TabletControlRequestFrame>& control) {
    return requestViewerLifecycle(offer, lifecycleGeneration, control, false);
}

TabletViewerLifecycleFrame TabletWorkspaceClient::requestViewerResume(
    const TabletScreenOfferFrame& offer, const std::string& lifecycleGeneration,
    const std::optional<TabletControlRequestFrame>& control) {
    return requestViewerLifecycle(offer, lifecycleGeneration, control, true);
}

TabletViewerLifecycleFrame TabletWorkspaceClient::requestViewerLifecycle(
    const TabletScreenOfferFrame& offer, const std::string& lifecycleGeneration,
    const std::optional<TabletControlRequestFrame>& control, bool resume) {
    validateCurrentScreen(offer);
    std::optional<std::string> controlOperationID;
    if (control) {
        validateCurrentControl(*control, false);
        std::lock_guard guard(lock_);
        if (!controlApprovalActive_ || (resume && !controlInputSuspendedForLifecycle_)) {
            throw TabletWorkspaceError::staleOwner();
        }
        controlOperationID = control->operationID;
    }
    const TabletViewerLifecycleFrame frame(
        offer, lifecycleGeneration, controlOperationID,
        std::string(resume ? Lifecycle::resumeRequested : Lifecycle::suspendRequested),
        std::string(resume ? Lifecycle::appForeground : Lifecycle::appBackground), std::nullopt,
        uptimeNanoseconds_());
    LifecycleValidator::validateClientRequest(frame, offer);
    {
        std::lock_guard guard(lock_);
        if (!resume) {
            if (pendingViewerLifecycleRequest_ || retainedViewerLifecycleRequest_) {
                throw TabletWorkspaceError::staleOwner();
            }
        } else {
            const auto& retained = retainedViewerLifecycleRequest_;
            if (pendingViewerLifecycleRequest_ || !retained ||
                retained->lifecycleGeneration != lifecycleGeneration ||
                retained->controlOperationID != frame.controlOperationID ||
                retained->screenOperationID != frame.screenOperationID ||
                retained->screenStreamID != frame.screenStreamID ||
                retained->mediaGeneration != frame.mediaGeneration) {
                throw TabletWorkspaceError::staleOwner();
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

void TabletWorkspaceClient::handleViewerLifecycleResponse(const TabletViewerLifecycleFrame& frame) {
    std::optional<TabletScreenOfferFrame> offer;
    std::optional<TabletViewerLifecycleFrame> pending;
    std::optional<TabletViewerLifecycleFrame> retained;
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
            emit(TabletWorkspaceEvent::viewerLifecycle(frame, std::nullopt));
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
            emit(TabletWorkspaceEvent::viewerLifecycle(frame, resumed));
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
            emit(TabletWorkspaceEvent::viewerLifecycle(frame, std::nullopt));
        }
    } catch (const std::exception&) {
        // An answer the lifecycle rules refuse is dropped, not reported.
    }
}

} // namespace quandrel
