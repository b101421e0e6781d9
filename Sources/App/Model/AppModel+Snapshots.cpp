// Applying the service's snapshots: a stale guard where one is needed, the
// published value, and the feature's progress for the workspace's journey.

#include "App/Model/AppModel.hpp"

#include "App/Text/Strings.hpp"

namespace quandrel {

namespace {
using JourneyPhase = UsageAnalyticsJourney::Phase;
constexpr std::string_view workspaceSupportCategory = "Workspace";
constexpr std::string_view screenSupportCategory = "\u756b\u9762"; // the screen incidents' category

std::optional<std::string> offerRequestID(const std::optional<ScreenOfferFrame>& offer) {
    return offer ? std::optional<std::string>(offer->requestID) : std::nullopt;
}
std::optional<std::string> offerOperationID(const std::optional<ScreenOfferFrame>& offer) {
    return offer ? std::optional<std::string>(offer->screenOperationID) : std::nullopt;
}
} // namespace

void AppModel::applyWorkspaceSnapshot(const DesktopWorkspaceSnapshot& snapshot,
                                                Epoch analyticsEpoch, bool retainedBroadcastEnded) {
    checkExecutor();
    if (snapshot.status == DesktopWorkspaceStatus::recovering || retainedBroadcastEnded) {
        if (!workspaceService_ || workspaceService_->coordinator().current() != snapshot) {
            return; // overtaken while it travelled here
        }
    }
    const bool becameActiveClient =
        snapshot.status == DesktopWorkspaceStatus::active &&
        snapshot.localRole == DesktopWorkspaceRole::client &&
        !(workspaceSnapshot_ && workspaceSnapshot_->status == DesktopWorkspaceStatus::active);
    updateWorkspacePresentation(snapshot, analyticsEpoch, retainedBroadcastEnded);
    if (becameActiveClient) {
        refreshOwnCamera(); // a camera plugged in since is offered in this workspace
    }
    updateIdleSleepAssertion();
    if (snapshot.status == DesktopWorkspaceStatus::active) {
        resolveRepeatedSupportSuggestion(workspaceSupportCategory);
    }
}

void AppModel::applyScreenSnapshot(const ScreenSnapshot& snapshot, Epoch requestEpoch) {
    checkExecutor();
    std::optional<ScreenSnapshot> current;
    if (workspaceService_) {
        current = workspaceService_->screenCoordinator().snapshot();
    }
    if (analyticsJourney_) {
        const auto currentOffer = current ? current->offer : std::nullopt;
        if (snapshot.phase == ScreenPhase::stopped && current &&
            current->phase == ScreenPhase::stopped) {
            analyticsJourney_->endFeature(UsageAnalyticsFeature::screen);
        } else if (offerRequestID(snapshot.offer) == analyticsRequestID_ &&
                   offerOperationID(snapshot.offer) == offerOperationID(currentOffer)) {
            const auto owner = offerOperationID(snapshot.offer);
            const auto currentOwner = offerOperationID(currentOffer);
            switch (snapshot.phase) {
            case ScreenPhase::starting:
                analyticsJourney_->request(UsageAnalyticsFeature::screen, owner, currentOwner, requestEpoch,
                                           std::nullopt, std::nullopt, std::nullopt);
                break;
            case ScreenPhase::active:
            case ScreenPhase::degraded:
                analyticsJourney_->observe(UsageAnalyticsFeature::screen, owner, JourneyPhase::started,
                                           std::nullopt);
                break;
            case ScreenPhase::stopped:
            case ScreenPhase::stopping:
            case ScreenPhase::failed:
                analyticsJourney_->observe(UsageAnalyticsFeature::screen, owner, JourneyPhase::ended,
                                           std::nullopt);
                break;
            }
        }
    }
    publish(screenSnapshot_, snapshot);
    publish(windowReturnSnapshot_, workspaceService_ ? workspaceService_->windowReturnSnapshot()
                                                     : WindowReturnSnapshot::idle());
    updateIdleSleepAssertion();
    if (snapshot.phase == ScreenPhase::active) {
        resolveRepeatedSupportSuggestion(screenSupportCategory);
    }
}

void AppModel::applyViewerSnapshot(const ViewerSnapshot& snapshot, Epoch requestEpoch) {
    checkExecutor();
    std::optional<ViewerSnapshot> current;
    if (workspaceService_) {
        current = workspaceService_->viewerCoordinator().snapshot();
    }
    if (analyticsJourney_) {
        const auto currentOwner = current ? current->viewerOperationID : std::nullopt;
        if (snapshot.phase == ViewerPhase::stopped && current &&
            current->phase == ViewerPhase::stopped) {
            analyticsJourney_->endFeature(UsageAnalyticsFeature::screen);
        } else if (offerRequestID(snapshot.offer) == analyticsRequestID_ &&
                   snapshot.viewerOperationID == currentOwner) {
            const auto& owner = snapshot.viewerOperationID;
            switch (snapshot.phase) {
            case ViewerPhase::connecting:
            case ViewerPhase::waitingForFirstFrame:
                analyticsJourney_->request(UsageAnalyticsFeature::screen, owner, currentOwner, requestEpoch,
                                           std::nullopt, std::nullopt, std::nullopt);
                break;
            case ViewerPhase::rendering:
                analyticsJourney_->observe(UsageAnalyticsFeature::screen, owner, JourneyPhase::started,
                                           std::nullopt);
                break;
            default:
                analyticsJourney_->observe(UsageAnalyticsFeature::screen, owner, JourneyPhase::ended,
                                           std::nullopt);
                break;
            }
        }
    }
    publish(viewerSnapshot_, snapshot);
    if (snapshot.phase == ViewerPhase::rendering) {
        publish(hasDisplayedClientScreen_, true);
        // The peer's share runs after all (a Mirror after a failed Extend): its failure
        // notice, if still the one shown, no longer holds.
        if (peerShareFailedNotice_ && notice_ == peerShareFailedNotice_) {
            publish(notice_, std::optional<std::string>());
        }
        peerShareFailedNotice_.reset();
        resolveRepeatedSupportSuggestion(screenSupportCategory);
    }
}

void AppModel::observeAnalyticsFeatures(
    const FeatureSnapshot& snapshot, const FeatureSnapshot& current, Epoch requestEpoch,
    bool fileSendAccepted, std::optional<FileMeasurements> fileMeasurements) {
    checkExecutor();
    auto* journey = analyticsJourney_.get();
    if (journey == nullptr) {
        return;
    }
    // Files
    if (snapshot.files.operationID == current.files.operationID) {
        const auto& owner = snapshot.files.operationID;
        switch (snapshot.files.phase) {
        case FilePhase::sent:
        case FilePhase::offered:
            journey->request(UsageAnalyticsFeature::files, owner, current.files.operationID, requestEpoch,
                             fileMeasurements ? std::optional(fileMeasurements->count) : std::nullopt,
                             fileMeasurements ? std::optional(fileMeasurements->bytes) : std::nullopt,
                             std::nullopt);
            break;
        case FilePhase::accepted:
        case FilePhase::progress:
        case FilePhase::checksum:
            if (snapshot.files.receivedOffer || fileSendAccepted) {
                journey->observe(UsageAnalyticsFeature::files, owner, JourneyPhase::started, std::nullopt);
            }
            break;
        case FilePhase::failed:
            journey->observe(UsageAnalyticsFeature::files, owner, JourneyPhase::failed,
                             snapshot.files.receivedOffer ? UsageAnalyticsDirection::receive
                                                          : UsageAnalyticsDirection::send);
            break;
        case FilePhase::declined:
        case FilePhase::cancelled:
            journey->observe(UsageAnalyticsFeature::files, owner, JourneyPhase::ended, std::nullopt);
            break;
        default:
            break;
        }
    }
    // Clipboard
    if (snapshot.clipboard.operationID == current.clipboard.operationID) {
        const auto& owner = snapshot.clipboard.operationID;
        switch (snapshot.clipboard.phase) {
        case ClipboardPhase::sent:
        case ClipboardPhase::offered: {
            const std::string format =
                snapshot.clipboard.image ? snapshot.clipboard.image->format : "text/plain";
            std::optional<UsageAnalyticsClipboardFormat> clipboardFormat;
            if (format == "text/plain") {
                clipboardFormat = UsageAnalyticsClipboardFormat::text;
            } else if (format == "image/png") {
                clipboardFormat = UsageAnalyticsClipboardFormat::png;
            } else if (format == "image/jpeg") {
                clipboardFormat = UsageAnalyticsClipboardFormat::jpeg;
            }
            journey->request(UsageAnalyticsFeature::clipboard, owner, current.clipboard.operationID,
                             requestEpoch, std::nullopt, std::nullopt, clipboardFormat);
            break;
        }
        case ClipboardPhase::applied:
            journey->observe(UsageAnalyticsFeature::clipboard, owner, JourneyPhase::started, std::nullopt);
            journey->observe(UsageAnalyticsFeature::clipboard, owner, JourneyPhase::ended, std::nullopt);
            break;
        case ClipboardPhase::declined:
        case ClipboardPhase::failed:
            journey->observe(UsageAnalyticsFeature::clipboard, owner, JourneyPhase::ended, std::nullopt);
            break;
        default:
            break;
        }
    }
    // Control
    if (snapshot.control.operationID == current.control.operationID) {
        const auto& owner = snapshot.control.operationID;
        const auto phase = snapshot.control.phase;
        if (phase == ControlPhase::unavailable &&
            current.control.phase == ControlPhase::unavailable) {
            journey->endFeature(UsageAnalyticsFeature::control);
        } else if (phase == ControlPhase::pendingApproval ||
                   phase == ControlPhase::awaitingDecision) {
            journey->request(UsageAnalyticsFeature::control, owner, current.control.operationID, requestEpoch,
                             std::nullopt, std::nullopt, std::nullopt);
        } else {
            journey->observe(UsageAnalyticsFeature::control, owner,
                             phase == ControlPhase::active ? JourneyPhase::started
                                                                     : JourneyPhase::ended,
                             std::nullopt);
        }
    }
    // Signature pad
    const auto signatureOwner = [](const FeatureSnapshot& s) {
        return s.signaturePad.offer ? std::optional<std::string>(s.signaturePad.offer->signatureOperationID)
                                    : std::nullopt;
    };
    if (signatureOwner(snapshot) == signatureOwner(current)) {
        const auto owner = signatureOwner(snapshot);
        if (!owner) {
            journey->endFeature(UsageAnalyticsFeature::signaturePad);
        } else {
            switch (snapshot.signaturePad.phase) {
            case SignaturePadPhase::waitingClientConfirmation:
                journey->request(UsageAnalyticsFeature::signaturePad, owner, owner, requestEpoch,
                                 std::nullopt, std::nullopt, std::nullopt);
                break;
            case SignaturePadPhase::ready:
            case SignaturePadPhase::signing:
                journey->observe(UsageAnalyticsFeature::signaturePad, owner, JourneyPhase::started,
                                 std::nullopt);
                break;
            case SignaturePadPhase::stopping:
            case SignaturePadPhase::failed:
                journey->observe(UsageAnalyticsFeature::signaturePad, owner, JourneyPhase::ended,
                                 std::nullopt);
                break;
            default:
                break;
            }
        }
    }
}

void AppModel::apply(const std::optional<WorkspaceTransition>& transition) {
    checkExecutor();
    if (!transition) {
        return;
    }
    const auto epoch = environment_.analytics->captureEpoch();
    updateWorkspacePresentation(transition->snapshot, epoch, false);
    if (!transition->applied()) {
        publish(notice_, Strings::noticeActionExpired());
    }
}

} // namespace quandrel
