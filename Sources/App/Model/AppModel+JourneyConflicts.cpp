// The journey-conflict card and the acknowledgements of the workspace-wide
// notices. Each keeps the published peer names and the informational card in
// step: a card never outlives what it stands for.

#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacUnified/Presentation/MacBackgroundPresentationRouter.hpp"

namespace quandrel {

namespace {
bool shows(const std::optional<MacBackgroundInformationalStatus>& status, MacBackgroundInformationalKind kind) {
    return status && status->kind == kind;
}
} // namespace

void MacUnifiedAppModel::presentJourneyConflict(const std::optional<WorkspaceJourneyConflict>& conflict) {
    const auto& workspace = on(workspaceSnapshot_);
    std::optional<MacBackgroundExactOwner> owner;
    if (conflict && workspace && workspace->status == MacDesktopWorkspaceStatus::active) {
        owner = MacBackgroundPresentationRouter::exactOwner(workspace, std::nullopt, std::nullopt);
    }
    if (!owner) {
        if (shows(backgroundInformationalStatus_, MacBackgroundInformationalKind::journeyConflict)) {
            publish(backgroundInformationalStatus_, std::nullopt);
        }
        return;
    }
    // An end or interruption notice is never replaced by a conflict.
    if (backgroundInformationalStatus_ &&
        backgroundInformationalStatus_->kind != MacBackgroundInformationalKind::journeyConflict) {
        return;
    }
    MacBackgroundInformationalStatus status{
        MacBackgroundInformationalKind::journeyConflict, *owner,
        workspace->peer ? workspace->peer->displayName() : MacStrings::peerFallbackName(), conflict};
    if (backgroundInformationalStatus_ != status) {
        publish(backgroundInformationalStatus_, std::move(status));
    }
}

void MacUnifiedAppModel::acknowledgeJourneyConflict(const std::optional<std::string>& requestID) {
    publish(acknowledgedJourneyConflictRequestID_, requestID);
    if (shows(backgroundInformationalStatus_, MacBackgroundInformationalKind::journeyConflict)) {
        publish(backgroundInformationalStatus_, std::nullopt);
    }
}

void MacUnifiedAppModel::resetJourneyConflictAcknowledgement() {
    acknowledgeJourneyConflict(std::nullopt);
}

void MacUnifiedAppModel::acknowledgeRemoteHostEnd() {
    publish(remoteHostEndedPeerName_, std::nullopt);
    if (shows(backgroundInformationalStatus_, MacBackgroundInformationalKind::remoteEnd)) {
        publish(backgroundInformationalStatus_, std::nullopt);
    }
}

void MacUnifiedAppModel::acknowledgeWorkspaceDisconnected() {
    publish(workspaceDisconnectedPeerName_, std::nullopt);
    if (shows(backgroundInformationalStatus_, MacBackgroundInformationalKind::connectionInterrupted)) {
        publish(backgroundInformationalStatus_, std::nullopt);
    }
}

} // namespace quandrel
