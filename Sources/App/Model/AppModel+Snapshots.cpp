// Applying the service's snapshots: a stale guard where one is needed, the
// published value, and the feature's progress for the workspace's journey.

#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

namespace {
using JourneyPhase = UsageAnalyticsJourney::Phase;
constexpr std::string_view workspaceSupportCategory = "Workspace";
constexpr std::string_view screenSupportCategory = "\u756b\u9762"; // the screen incidents' category

std::optional<std::string> offerRequestID(const std::optional<MacUnifiedScreenOfferFrame>& offer) {
    return offer ? std::optional<std::string>(offer->requestID) : std::nullopt;
}
std::optional<std::string> offerOperationID(const std::optional<MacUnifiedScreenOfferFrame>& offer) {
    return offer ? std::optional<std::string>(offer->screenOperationID) : std::nullopt;
}
} // namespace

void MacUnifiedAppModel::applyWorkspaceSnapshot(const MacDesktopWorkspaceSnapshot& snapshot,
                                                Epoch analyticsEpoch, bool retainedBroadcastEnded) {
    checkExecutor();
    if (snapshot.status == MacDesktopWorkspaceStatus::recovering || retainedBroadcastEnded) {
        if (!workspaceService_ || workspaceService_->coordinator().current() != snapshot) {
            return; // overtaken while it travelled here
        }
    }
    const bool becameActiveClient =
        snapshot.status == MacDesktopWorkspaceStatus::active &&
        snapshot.localRole == MacDesktopWorkspaceRole::client &&
        !(workspaceSnapshot_ && workspaceSnapshot_->status == MacDesktopWorkspaceStatus::active);
    updateWorkspacePresentation(snapshot, analyticsEpoch, retainedBroadcastEnded);
    if (becameActiveClient) {
        refreshOwnCamera(); // a camera plugged in since is offered in this workspace
    }
    updateIdleSleepAssertion();
    if (snapshot.status == MacDesktopWorkspaceStatus::active) {
        resolveRepeatedSupportSuggestion(workspaceSupportCategory);
    }
}

void MacUnifiedAppModel::applyScreenSnapshot(const MacUnifiedScreenSnapshot& snapshot, Epoch requestEpoch) {
    checkExecutor();
    std::optional<MacUnifiedScreenSnapshot> current;
    if (workspaceService_) {
        current = workspaceService_->screenCoordinator().snapshot();
    }
    if (analyticsJourney_) {
        const auto currentOffer = current ? current->offer : std::nullopt;
        if (snapshot.phase == MacUnifiedScreenPhase::stopped && current &&
            current->phase == MacUnifiedScreenPhase::stopped) {
            analyticsJourney_->endFeature(UsageAnalyticsFeature::screen);
        } else if (offerRequestID(snapshot.offer) == analyticsRequestID_ &&
                   offerOperationID(snapshot.offer) == offerOperationID(currentOffer)) {
            const auto owner = offerOperationID(snapshot.offer);
            const auto currentOwner = offerOperationID(currentOffer);
            switch (snapshot.phase) {
            case MacUnifiedScreenPhase::starting:
                analyticsJourney_->request(UsageAnalyticsFeature::screen, owner, currentOwner, requestEpoch,
                                           std::nullopt, std::nullopt, std::nullopt);
                break;
            case MacUnifiedScreenPhase::active:
            case MacUnifiedScreenPhase::degraded:
                analyticsJourney_->observe(UsageAnalyticsFeature::screen, owner, JourneyPhase::started,
                                           std::nullopt);
                break;
            case MacUnifiedScreenPhase::stopped:
            case MacUnifiedScreenPhase::stopping:
            case MacUnifiedScreenPhase::failed:
                analyticsJourney_->observe(UsageAnalyticsFeature::screen, owner, JourneyPhase::ended,
                                           std::nullopt);
                break;
            }
        }
    }
    publish(screenSnapshot_, snapshot);
    publish(windowReturnSnapshot_, workspaceService_ ? workspaceService_->windowReturnSnapshot()
                                                     : MacUnifiedWindowReturnSnapshot::idle());
    updateIdleSleepAssertion();
    if (snapshot.phase == MacUnifiedScreenPhase::active) {
        resolveRepeatedSupportSuggestion(screenSupportCategory);
    }
}

void MacUnifiedAppModel::applyViewerSnapshot(const MacUnifiedViewerSnapshot& snapshot, Epoch requestEpoch) {
    checkExecutor();
    std::optional<MacUnifiedViewerSnapshot> current;
    if (workspaceService_) {
        current = workspaceService_->viewerCoordinator().snapshot();
    }
    if (analyticsJourney_) {
        const auto currentOwner = current ? current->viewerOperationID : std::nullopt;
        if (snapshot.phase == MacUnifiedViewerPhase::stopped && current &&
            current->phase == MacUnifiedViewerPhase::stopped) {
            analyticsJourney_->endFeature(UsageAnalyticsFeature::screen);
        } else if (offerRequestID(snapshot.offer) == analyticsRequestID_ &&
                   snapshot.viewerOperationID == currentOwner) {
            const auto& owner = snapshot.viewerOperationID;
            switch (snapshot.phase) {
            case MacUnifiedViewerPhase::connecting:
            case MacUnifiedViewerPhase::waitingForFirstFrame:
                analyticsJourney_->request(UsageAnalyticsFeature::screen, owner, currentOwner, requestEpoch,
                                           std::nullopt, std::nullopt, std::nullopt);
                break;
            case MacUnifiedViewerPhase::rendering:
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
    if (snapshot.phase == MacUnifiedViewerPhase::rendering) {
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

void MacUnifiedAppModel::observeAnalyticsFeatures(
    const MacUnifiedFeatureSnapshot& snapshot, const MacUnifiedFeatureSnapshot& current, Epoch requestEpoch,
    bool fileSendAccepted, std::optional<MacUnifiedFileMeasurements> fileMeasurements) {
    checkExecutor();
    auto* journey = analyticsJourney_.get();
    if (journey == nullptr) {
        return;
    }
    // Files
    if (snapshot.files.operationID == current.files.operationID) {
        const auto& owner = snapshot.files.operationID;
        switch (snapshot.files.phase) {
        case MacUnifiedFilePhase::sent:
        case MacUnifiedFilePhase::offered:
            journey->request(UsageAnalyticsFeature::files, owner, current.files.operationID, requestEpoch,
                             fileMeasurements ? std::optional(fileMeasurements->count) : std::nullopt,
                             fileMeasurements ? std::optional(fileMeasurements->bytes) : std::nullopt,
                             std::nullopt);
            break;
        case MacUnifiedFilePhase::accepted:
        case MacUnifiedFilePhase::progress:
        case MacUnifiedFilePhase::checksum:
            if (snapshot.files.receivedOffer || fileSendAccepted) {
                journey->observe(UsageAnalyticsFeature::files, owner, JourneyPhase::started, std::nullopt);
            }
            break;
        case MacUnifiedFilePhase::failed:
            journey->observe(UsageAnalyticsFeature::files, owner, JourneyPhase::failed,
                             snapshot.files.receivedOffer ? UsageAnalyticsDirection::receive
                                                          : UsageAnalyticsDirection::send);
            break;
        case MacUnifiedFilePhase::declined:
        case MacUnifiedFilePhase::cancelled:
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
        case MacUnifiedClipboardPhase::sent:
        case MacUnifiedClipboardPhase::offered: {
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
        case MacUnifiedClipboardPhase::applied:
            journey->observe(UsageAnalyticsFeature::clipboard, owner, JourneyPhase::started, std::nullopt);
            journey->observe(UsageAnalyticsFeature::clipboard, owner, JourneyPhase::ended, std::nullopt);
            break;
        case MacUnifiedClipboardPhase::declined:
        case MacUnifiedClipboardPhase::failed:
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
        if (phase == MacUnifiedControlPhase::unavailable &&
            current.control.phase == MacUnifiedControlPhase::unavailable) {
            journey->endFeature(UsageAnalyticsFeature::control);
        } else if (phase == MacUnifiedControlPhase::pendingApproval ||
                   phase == MacUnifiedControlPhase::awaitingDecision) {
            journey->request(UsageAnalyticsFeature::control, owner, current.control.operationID, requestEpoch,
                             std::nullopt, std::nullopt, std::nullopt);
        } else {
            journey->observe(UsageAnalyticsFeature::control, owner,
                             phase == MacUnifiedControlPhase::active ? JourneyPhase::started
                                                                     : JourneyPhase::ended,
                             std::nullopt);
        }
    }
    // Signature pad
    const auto signatureOwner = [](const MacUnifiedFeatureSnapshot& s) {
        return s.signaturePad.offer ? std::optional<std::string>(s.signaturePad.offer->signatureOperationID)
                                    : std::nullopt;
    };
    if (signatureOwner(snapshot) == signatureOwner(current)) {
        const auto owner = signatureOwner(snapshot);
        if (!owner) {
            journey->endFeature(UsageAnalyticsFeature::signaturePad);
        } else {
            switch (snapshot.signaturePad.phase) {
            case MacUnifiedSignaturePadPhase::waitingClientConfirmation:
                journey->request(UsageAnalyticsFeature::signaturePad, owner, owner, requestEpoch,
                                 std::nullopt, std::nullopt, std::nullopt);
                break;
            case MacUnifiedSignaturePadPhase::ready:
            case MacUnifiedSignaturePadPhase::signing:
                journey->observe(UsageAnalyticsFeature::signaturePad, owner, JourneyPhase::started,
                                 std::nullopt);
                break;
            case MacUnifiedSignaturePadPhase::stopping:
            case MacUnifiedSignaturePadPhase::failed:
                journey->observe(UsageAnalyticsFeature::signaturePad, owner, JourneyPhase::ended,
                                 std::nullopt);
                break;
            default:
                break;
            }
        }
    }
}

void MacUnifiedAppModel::apply(const std::optional<MacWorkspaceTransition>& transition) {
    checkExecutor();
    if (!transition) {
        return;
    }
    const auto epoch = environment_.analytics->captureEpoch();
    updateWorkspacePresentation(transition->snapshot, epoch, false);
    if (!transition->applied()) {
        publish(notice_, MacStrings::noticeActionExpired());
    }
}

} // namespace quandrel
