// The journey-conflict card and the acknowledgements of the workspace-wide
// notices. Each keeps the published peer names and the informational card in
// step: a card never outlives what it stands for.

#include "App/Model/AppModel.hpp"

#include "App/Text/Strings.hpp"
#include "Workspace/Presentation/BackgroundPresentationRouter.hpp"

namespace quandrel {

namespace {
bool shows(const std::optional<BackgroundInformationalStatus>& status, BackgroundInformationalKind kind) {
    return status && status->kind == kind;
}
} // namespace

void AppModel::presentJourneyConflict(const std::optional<WorkspaceJourneyConflict>& conflict) {
    const auto& workspace = on(workspaceSnapshot_);
    std::optional<BackgroundExactOwner> owner;
    if (conflict && workspace && workspace->status == DesktopWorkspaceStatus::active) {
        owner = BackgroundPresentationRouter::exactOwner(workspace, std::nullopt, std::nullopt);
    }
    if (!owner) {
        if (shows(backgroundInformationalStatus_, BackgroundInformationalKind::journeyConflict)) {
            publish(backgroundInformationalStatus_, std::nullopt);
        }
        return;
    }
    // An end or interruption notice is never replaced by a conflict.
    if (backgroundInformationalStatus_ &&
        backgroundInformationalStatus_->kind != BackgroundInformationalKind::journeyConflict) {
        return;
    }
    BackgroundInformationalStatus status{
        BackgroundInformationalKind::journeyConflict, *owner,
        workspace->peer ? workspace->peer->displayName() : Strings::peerFallbackName(), conflict};
    if (backgroundInformationalStatus_ != status) {
        publish(backgroundInformationalStatus_, std::move(status));
    }
}

void AppModel::acknowledgeJourneyConflict(const std::optional<std::string>& requestID) {
    publish(acknowledgedJourneyConflictRequestID_, requestID);
    if (shows(backgroundInformationalStatus_, BackgroundInformationalKind::journeyConflict)) {
        publish(backgroundInformationalStatus_, std::nullopt);
    }
}

void AppModel::resetJourneyConflictAcknowledgement() {
    acknowledgeJourneyConflict(std::nullopt);
}

void AppModel::acknowledgeRemoteHostEnd() {
    publish(remoteHostEndedPeerName_, std::nullopt);
    if (shows(backgroundInformationalStatus_, BackgroundInformationalKind::remoteEnd)) {
        publish(backgroundInformationalStatus_, std::nullopt);
    }
}

void AppModel::acknowledgeWorkspaceDisconnected() {
    publish(workspaceDisconnectedPeerName_, std::nullopt);
    if (shows(backgroundInformationalStatus_, BackgroundInformationalKind::connectionInterrupted)) {
        publish(backgroundInformationalStatus_, std::nullopt);
    }
}

} // namespace quandrel
