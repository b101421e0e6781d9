// Clipboard text: this Mac's offers and its answers to the peer's. Received text
// never reaches the pasteboard by itself: the user accepts, the application copies
// explicitly, and only then is the peer told "applied".

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include "Platform/Uuid/Uuid.hpp"

namespace quandrel {

namespace {

using ClipboardPhase = MacUnifiedClipboardPhase;

bool isResting(ClipboardPhase phase) {
    return phase == ClipboardPhase::idle || phase == ClipboardPhase::applied ||
           phase == ClipboardPhase::declined || phase == ClipboardPhase::failed;
}

// The owner rebuilt from the workspace equals `owner`; one that cannot be rebuilt does not.
bool ownerStillCurrent(const MacDesktopWorkspaceSnapshot& workspace, const MacUnifiedOperationOwner& owner) {
    try {
        return MacUnifiedOperationOwner(workspace, owner.operationID()) == owner;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

// A send that could not be built is worth a notice only while its workspace and
// connection are still the current ones.
void MacUnifiedWorkspaceService::noticeClipboardSendFailed(const ConnectionPointer& connection,
                                                           const MacDesktopWorkspaceSnapshot& workspace) {
    bool sameWorkspace = false;
    {
        std::lock_guard guard(lock_);
        const auto current = coordinator_->current();
        sameWorkspace = activeConnection_ == connection && current.status == MacDesktopWorkspaceStatus::active &&
                        current.lease() == workspace.lease();
    }
    if (sameWorkspace) {
        emitNotice(MacUnifiedWorkspaceNoticeKind::of(MacUnifiedWorkspaceNoticeKind::Case::clipboardSendFailed));
    }
}

// An offer whose write failed ends as failed only while it is still the current
// send on its connection; a later operation is left alone.
void MacUnifiedWorkspaceService::failClipboardOfferWrite(const ConnectionPointer& connection,
                                                         const MacUnifiedOperationOwner& owner,
                                                         const std::string& operationID) {
    bool failed = false;
    {
        std::lock_guard guard(lock_);
        const auto clipboard = featureCoordinator_->snapshot().clipboard;
        if (activeConnection_ == connection && ownerStillCurrent(coordinator_->current(), owner) &&
            clipboard.operationID == operationID && clipboard.phase == ClipboardPhase::sent &&
            featureCoordinator_->failClipboardSend(operationID)) {
            clipboardOffers_.erase(operationID);
            clipboardImageSends_.erase(operationID);
            failed = true;
        }
    }
    if (failed) {
        emitFeatures();
        emitNotice(MacUnifiedWorkspaceNoticeKind::of(MacUnifiedWorkspaceNoticeKind::Case::clipboardSendFailed));
    }
}

bool MacUnifiedWorkspaceService::sendClipboard(std::string_view text) {
    return sendClipboard(text, "clipboard-" + platform::Uuid::random().lowercaseString(), {});
}

bool MacUnifiedWorkspaceService::sendClipboard(std::string_view text, const std::string& operationID,
                                               const ClipboardBeforeOffer& beforeOffer) {
    const auto workspace = coordinator_->current();
    const auto features = featureCoordinator_->snapshot();
    if (!features.capabilities.canSendClipboard || !isResting(features.clipboard.phase) || text.empty()) {
        return false;
    }
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
    }
    if (!connection) {
        return false;
    }

    std::optional<MacUnifiedOperationOwner> owner;
    std::optional<MacUnifiedClipboardOfferFrame> offer;
    try {
        owner.emplace(workspace, operationID);
        offer.emplace(*owner, identity_.deviceID, text);
    } catch (const std::exception&) {
        noticeClipboardSendFailed(connection, workspace);
        return false;
    }

    // Registered only when nothing changed since the checks above: two sends at once
    // cannot both pass, the second finds the first one's phase.
    {
        std::lock_guard guard(lock_);
        if (activeConnection_ != connection || !ownerStillCurrent(coordinator_->current(), *owner) ||
            !isResting(featureCoordinator_->snapshot().clipboard.phase)) {
            return false;
        }
        clipboardOffers_.insert_or_assign(operationID, *offer);
        featureCoordinator_->presentClipboardSent(*offer);
    }

    try {
        if (beforeOffer) {
            beforeOffer(*offer);
        }
        connection->send(*offer);
    } catch (const std::exception&) {
        failClipboardOfferWrite(connection, *owner, operationID);
        return false;
    }
    recordDiagnostic("clipboard", "offer", "sent", "INFO", operationID);
    emitFeatures();
    return true;
}

bool MacUnifiedWorkspaceService::decideClipboard(bool accepted) {
    const auto clipboard = featureCoordinator_->snapshot().clipboard;
    if (clipboard.phase != ClipboardPhase::offered || !clipboard.operationID) {
        return false;
    }
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
    }
    if (!connection) {
        return false;
    }
    const auto& operationID = *clipboard.operationID;
    try {
        const MacUnifiedOperationOwner owner(coordinator_->current(), operationID);
        connection->send(MacUnifiedClipboardDecisionFrame(
            owner, accepted, std::string(accepted ? clipboardAcceptedText : clipboardDeclinedText),
            std::nullopt));
        featureCoordinator_->clipboardDecision(operationID, accepted, false);
    } catch (const std::exception&) {
        return false; // the coordinator is unchanged, so the user may try again
    }
    recordDiagnostic("clipboard", "decision", accepted ? "accepted" : "declined", "INFO", operationID);
    emitFeatures();
    return true;
}

std::optional<std::string> MacUnifiedWorkspaceService::acceptedClipboardText() const {
    const auto clipboard = featureCoordinator_->snapshot().clipboard;
    if (clipboard.phase != ClipboardPhase::accepted) {
        return std::nullopt;
    }
    return clipboard.acceptedText;
}

bool MacUnifiedWorkspaceService::completeClipboardCopy() {
    const auto clipboard = featureCoordinator_->snapshot().clipboard;
    if (clipboard.phase != ClipboardPhase::accepted || !clipboard.operationID) {
        return false;
    }
    const auto& operationID = *clipboard.operationID;
    try {
        const MacUnifiedOperationOwner owner(coordinator_->current(), operationID);
        ConnectionPointer connection;
        {
            std::lock_guard guard(lock_);
            connection = activeConnection_;
        }
        if (connection) {
            connection->send(MacUnifiedClipboardStateFrame(owner, "applied", std::string(clipboardCopiedText),
                                                           std::nullopt));
        }
        featureCoordinator_->clipboardApplied(operationID, MacUnifiedClipboardMessageKind::appliedLocal);
    } catch (const std::exception&) {
        return false;
    }
    recordDiagnostic("clipboard", "copy", "applied", "INFO", operationID);
    emitFeatures();
    return true;
}

} // namespace quandrel
