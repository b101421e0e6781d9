// The one place, after construction, where a new workspace snapshot is
// published, with everything the interface derives from the workspace's life:
// the journey, the lost-connection and remote-end cards, the outcome panel, the
// file selection and the local end of a workspace whose connection was lost.

#include "App/Model/AppModel.hpp"

#include "App/Text/Strings.hpp"
#include "Workspace/Presentation/BackgroundPresentationRouter.hpp"

namespace quandrel {

namespace {
std::optional<std::string> peerName(const std::optional<DesktopWorkspaceSnapshot>& snapshot) {
    if (snapshot && snapshot->peer) {
        return snapshot->peer->displayName();
    }
    return std::nullopt;
}
} // namespace

void AppModel::publishInformationalCard(BackgroundInformationalKind kind,
                                                  const std::optional<DesktopWorkspaceSnapshot>& owner,
                                                  const std::string& name,
                                                  std::optional<WorkspaceOutcomeReason> endReason) {
    auto exactOwner = BackgroundPresentationRouter::exactOwner(owner, std::nullopt, std::nullopt);
    if (!exactOwner) {
        return; // the previous card stays
    }
    publish(backgroundInformationalStatus_,
            BackgroundInformationalStatus{kind, *exactOwner, name, std::nullopt, WorkspaceOutcome::none,
                                             std::move(endReason)});
}

void AppModel::clearRequestOutcomeCard() {
    if (backgroundInformationalStatus_ &&
        backgroundInformationalStatus_->kind == BackgroundInformationalKind::requestOutcome) {
        publish(backgroundInformationalStatus_, std::nullopt);
    }
}

void AppModel::noteBusyNearby(const std::string& deviceID) {
    auto busy = busyNearbyIDs_;
    busy.insert(deviceID);
    for (const auto& desktop : nearbyDesktops_) {
        if (desktop.id != deviceID) {
            continue;
        }
        if (desktop.discoveryInstanceID) {
            busy.insert("bonjour:" + *desktop.discoveryInstanceID);
        }
        if (desktop.dnsSdRoute) {
            busy.insert("bonjour:" + desktop.dnsSdRoute->instanceID);
        }
    }
    publish(busyNearbyIDs_, std::move(busy));
}

WorkspaceOutcomeCause AppModel::endCause(const std::optional<std::string>& requestID) const {
    if (workspaceService_ && requestID) {
        if (const auto reason = workspaceService_->outcomeReason(*requestID)) {
            return reason->cause;
        }
    }
    return WorkspaceOutcomeCause::unspecified;
}

void AppModel::updateWorkspacePresentation(const DesktopWorkspaceSnapshot& snapshot,
                                                     Epoch analyticsEpoch, bool retainedBroadcastEnded) {
    checkExecutor();
    using Status = DesktopWorkspaceStatus;
    const auto previous = workspaceSnapshot_;
    const auto status = snapshot.status;
    const auto service = workspaceService_;

    // 1. Camera refresh.
    if (service && service->coordinator().current() == snapshot) {
        publish(cameraSnapshot_, service->cameraSnapshot());
    }
    // 2 and 3. The journey follows the request and its status.
    followAnalyticsJourney(snapshot, previous, analyticsEpoch);
    // 4. Whether the peer's screen has been seen.
    if (status == Status::recovering || status == Status::idle) {
        publish(hasDisplayedClientScreen_, false);
    } else if (status == Status::active && previous && previous->requestID != snapshot.requestID) {
        publish(hasDisplayedClientScreen_, false);
    }
    // 5. A lost connection publishes the snapshot itself.
    if (status == Status::recovering) {
        presentLostConnection(snapshot, previous, service);
        return;
    }
    // 6 to 8. How the workspace ended, or that it is up.
    presentWorkspaceEnd(snapshot, previous, retainedBroadcastEnded);
    // 9. The outcome panel, and its notice for the tray and the floating panel.
    presentRequestOutcome(snapshot, previous, service);
    // 10. A file selection belongs to one exact workspace.
    dropFileSelectionOfOtherWorkspace(snapshot, previous);
    // 11.
    if (status == Status::idle) {
        publish(broadcastControlInterrupted_, false);
    }
    // 12.
    publish(workspaceSnapshot_, snapshot);
}

void AppModel::followAnalyticsJourney(const DesktopWorkspaceSnapshot& snapshot,
                                                const std::optional<DesktopWorkspaceSnapshot>& previous,
                                                Epoch analyticsEpoch) {
    using Status = DesktopWorkspaceStatus;
    if (snapshot.requestID != analyticsRequestID_) {
        if (analyticsJourney_) {
            analyticsJourney_->workspaceEnded();
        }
        analyticsRequestID_ = snapshot.requestID;
        analyticsJourney_ =
            snapshot.requestID ? environment_.journeyMaker(environment_.analytics, analyticsEpoch) : nullptr;
    }
    if (snapshot.status == Status::active) {
        if (analyticsJourney_) {
            if (previous && previous->requiresPairing) {
                analyticsJourney_->pairingEstablished();
            }
            analyticsJourney_->workspaceActivated();
        }
    } else if (snapshot.status == Status::recovering || snapshot.status == Status::idle) {
        if (analyticsJourney_) {
            analyticsJourney_->workspaceEnded();
        }
        analyticsJourney_ = nullptr;
    }
}

void AppModel::presentLostConnection(const DesktopWorkspaceSnapshot& snapshot,
                                               const std::optional<DesktopWorkspaceSnapshot>& previous,
                                               const std::shared_ptr<WorkspaceService>& service) {
    if (service && service->isRetainingScreenBroadcast()) {
        publish(broadcastControlInterrupted_, true);
        publish(workspaceDisconnectedPeerName_, std::nullopt);
        publish(backgroundInformationalStatus_, std::nullopt);
        publish(requestOutcome_, std::nullopt);
        publish(remoteHostEndedPeerName_, std::nullopt);
        publish(workspaceSnapshot_, snapshot);
        if (castingWindow_) {
            castingWindow_->setControlInterrupted();
        }
        return;
    }
    publish(broadcastControlInterrupted_, false);
    const auto name =
        peerName(snapshot).value_or(peerName(previous).value_or(Strings::peerFallbackName()));
    const auto cause = endCause(snapshot.requestID);
    publish(workspaceEndCause_, cause);
    publish(workspaceDisconnectedPeerName_, name);
    publishInformationalCard(BackgroundInformationalKind::connectionInterrupted, snapshot, name,
                             WorkspaceOutcomeReason{cause, std::nullopt});
    publish(requestOutcome_, std::nullopt);
    publish(remoteHostEndedPeerName_, std::nullopt);
    publish(workspaceSnapshot_, snapshot);
    localWorkspaceEndInProgress_ = true;
    std::optional<WorkspaceTransition> transition;
    if (service) {
        transition = service->endWorkspace();
    }
    apply(transition);
    localWorkspaceEndInProgress_ = false;
}

void AppModel::presentWorkspaceEnd(const DesktopWorkspaceSnapshot& snapshot,
                                             const std::optional<DesktopWorkspaceSnapshot>& previous,
                                             bool retainedBroadcastEnded) {
    using Status = DesktopWorkspaceStatus;
    const auto status = snapshot.status;
    const bool lostAfterRetainedBroadcast =
        previous && !localWorkspaceEndInProgress_ && status == Status::idle &&
        (retainedBroadcastEnded || (previous->status == Status::recovering && broadcastControlInterrupted_));
    // Either end may end it: the host is told as the client is.
    const bool remoteEnd = previous && !localWorkspaceEndInProgress_ &&
                           previous->localRole != DesktopWorkspaceRole::none &&
                           (previous->status == Status::active || previous->status == Status::recovering) &&
                           status == Status::idle && snapshot.lastOutcome == WorkspaceOutcome::ended;
    if (lostAfterRetainedBroadcast) {
        // 6.
        publish(broadcastControlInterrupted_, false);
        const auto name = peerName(previous).value_or(Strings::peerFallbackName());
        publish(workspaceEndCause_, WorkspaceOutcomeCause::unspecified);
        publish(workspaceDisconnectedPeerName_, name);
        publishInformationalCard(BackgroundInformationalKind::connectionInterrupted, previous, name);
    } else if (remoteEnd) {
        // 7.
        const auto name = peerName(previous).value_or(Strings::peerFallbackName());
        auto cause = endCause(previous->requestID);
        if (cause != WorkspaceOutcomeCause::peerQuit) {
            cause = WorkspaceOutcomeCause::endedByPeer;
        }
        publish(workspaceEndCause_, cause);
        publish(remoteHostEndedPeerName_, name);
        publishInformationalCard(BackgroundInformationalKind::remoteEnd, previous, name,
                                 WorkspaceOutcomeReason{cause, std::nullopt});
    } else if (status == Status::active) {
        // 8.
        publish(broadcastControlInterrupted_, false);
        publish(remoteHostEndedPeerName_, std::nullopt);
        publish(workspaceDisconnectedPeerName_, std::nullopt);
        if (!backgroundInformationalStatus_ ||
            backgroundInformationalStatus_->kind != BackgroundInformationalKind::journeyConflict) {
            publish(backgroundInformationalStatus_, std::nullopt);
        }
    }
}

void AppModel::presentRequestOutcome(const DesktopWorkspaceSnapshot& snapshot,
                                               const std::optional<DesktopWorkspaceSnapshot>& previous,
                                               const std::shared_ptr<WorkspaceService>& service) {
    using Status = DesktopWorkspaceStatus;
    if (snapshot.status != Status::idle) {
        publish(requestOutcome_, std::nullopt);
        clearRequestOutcomeCard();
        return;
    }
    if (!previous || previous->status == Status::idle ||
        previous->localRole != DesktopWorkspaceRole::client) {
        return;
    }
    std::optional<WorkspaceOutcomeReason> reason;
    if (service && previous->requestID) {
        reason = service->outcomeReason(*previous->requestID);
    }
    if (snapshot.lastOutcome == WorkspaceOutcome::failed &&
        (!reason || reason->cause == WorkspaceOutcomeCause::unspecified) &&
        serviceAvailability_ == ServiceAvailability::localOnly) {
        // Nothing more specific is known, and this machine has no network it can use.
        reason = WorkspaceOutcomeReason{WorkspaceOutcomeCause::networkUnavailable, std::nullopt};
    }
    if (snapshot.lastOutcome == WorkspaceOutcome::busy && previous->peer) {
        noteBusyNearby(previous->peer->deviceID());
    }
    auto outcome = requestOutcomePresentation(snapshot.lastOutcome, previous->peer, reason);
    const bool shown = outcome.has_value();
    publish(requestOutcome_, std::move(outcome));
    if (!shown) {
        clearRequestOutcomeCard();
    } else if (!backgroundInformationalStatus_ ||
               backgroundInformationalStatus_->kind == BackgroundInformationalKind::requestOutcome) {
        // An end or interruption notice of the same change keeps its place.
        if (const auto owner =
                BackgroundPresentationRouter::exactOwner(previous, std::nullopt, std::nullopt)) {
            publish(
                backgroundInformationalStatus_,
                BackgroundInformationalStatus{BackgroundInformationalKind::requestOutcome, *owner,
                                                 peerName(previous).value_or(Strings::peerFallbackName()),
                                                 std::nullopt, snapshot.lastOutcome, reason});
        }
    }
}

void AppModel::dropFileSelectionOfOtherWorkspace(
    const DesktopWorkspaceSnapshot& snapshot, const std::optional<DesktopWorkspaceSnapshot>& previous) {
    const bool sameWorkspace =
        snapshot.status == DesktopWorkspaceStatus::active &&
        snapshot.requestID == (previous ? previous->requestID : std::nullopt) &&
        snapshot.sessionID == (previous ? previous->sessionID : std::nullopt) &&
        snapshot.connectionInstanceID == (previous ? previous->connectionInstanceID : std::nullopt);
    if (sameWorkspace) {
        return;
    }
    if (filePreparationTask_) {
        filePreparationTask_->cancel();
        filePreparationTask_.reset();
    }
    filePreparationID_.reset();
    publish(isPreparingFiles_, false);
    publish(fileSelectionWarning_, std::nullopt);
}

} // namespace quandrel
