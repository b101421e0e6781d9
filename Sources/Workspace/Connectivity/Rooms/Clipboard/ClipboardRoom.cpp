// Clipboard text: this machine's offers and its answers to the peer's. Received
// text never reaches the pasteboard by itself: the user accepts, the application
// copies explicitly, and only then is the peer told "applied".

#include "Workspace/Connectivity/Rooms/Clipboard/ClipboardRoom.hpp"
#include "Workspace/Connectivity/Rooms/Clipboard/ClipboardRoomSupport.hpp"

#include "Platform/Uuid/Uuid.hpp"
#include "Workspace/Workspace/WorkspaceWireContracts.hpp"

#include <variant>

namespace quandrel {

namespace {

using WireError = WorkspaceWireError;

constexpr std::string_view clipboardNotNegotiatedText = "Clipboard receive is not negotiated.";
constexpr std::string_view clipboardBusyText = "Another Clipboard operation is current.";
constexpr std::string_view unsupportedClipboardStateText = "Unsupported Clipboard state.";

// The frames that can end one of this machine's clipboard sends.
bool endsClipboardSend(const FeatureFrame& frame) {
    return std::holds_alternative<ClipboardDecisionFrame>(frame) ||
           std::holds_alternative<ClipboardStateFrame>(frame) ||
           std::holds_alternative<ClipboardImageStateFrame>(frame) ||
           std::holds_alternative<ClipboardImageCancelFrame>(frame);
}

} // namespace

ClipboardRoom::ClipboardRoom(WorkspaceRoomHost& host) : host_(host) {}

std::unique_lock<std::recursive_mutex>
ClipboardRoom::holdSendLifecycleFor(const FeatureFrame& frame) {
    std::unique_lock<std::recursive_mutex> sendLifecycle(sendLifecycleLock_, std::defer_lock);
    if (endsClipboardSend(frame)) {
        sendLifecycle.lock();
    }
    return sendLifecycle;
}

void ClipboardRoom::clearLocked() {
    offers_.clear();
    for (const auto& [operationID, receive] : imageReceives_) {
        receive->cancel();
    }
    imageReceives_.clear();
    imageSends_.clear();
    pullAwait_.clear();
    pulledImages_.clear();
    pullServeLimiter_.clear();
}

// A send that could not be built is worth a notice only while its workspace and
// connection are still the current ones.
void ClipboardRoom::noticeSendFailed(const ConnectionPointer& connection,
                                               const DesktopWorkspaceSnapshot& workspace) {
    bool sameWorkspace = false;
    {
        std::lock_guard guard(host_.serviceLock());
        const auto current = host_.coordinator().current();
        sameWorkspace = host_.activeConnectionLocked() == connection &&
                        current.status == DesktopWorkspaceStatus::active &&
                        current.lease() == workspace.lease();
    }
    if (sameWorkspace) {
        host_.emitNotice(
            WorkspaceNoticeKind::of(WorkspaceNoticeKind::Case::clipboardSendFailed));
    }
}

// An offer whose write failed ends as failed only while it is still the current
// send on its connection; a later operation is left alone.
void ClipboardRoom::failOfferWrite(const ConnectionPointer& connection,
                                             const OperationOwner& owner,
                                             const std::string& operationID) {
    bool failed = false;
    {
        std::lock_guard guard(host_.serviceLock());
        auto& features = host_.featureCoordinator();
        const auto clipboard = features.snapshot().clipboard;
        if (host_.activeConnectionLocked() == connection &&
            clipboard_room::ownerStillCurrent(host_.coordinator().current(), owner) && clipboard.operationID == operationID &&
            clipboard.phase == ClipboardPhase::sent && features.failClipboardSend(operationID)) {
            offers_.erase(operationID);
            imageSends_.erase(operationID);
            failed = true;
        }
    }
    if (failed) {
        host_.emitFeatures();
        host_.emitNotice(
            WorkspaceNoticeKind::of(WorkspaceNoticeKind::Case::clipboardSendFailed));
    }
}

bool ClipboardRoom::send(std::string_view text) {
    return send(text, "clipboard-" + platform::Uuid::random().lowercaseString(), {});
}

bool ClipboardRoom::send(std::string_view text, const std::string& operationID,
                                   const BeforeOffer& beforeOffer) {
    const auto workspace = host_.coordinator().current();
    const auto features = host_.featureCoordinator().snapshot();
    if (!features.capabilities.canSendClipboard || !clipboard_room::isResting(features.clipboard.phase) || text.empty()) {
        return false;
    }
    const ConnectionPointer connection = host_.activeConnection();
    if (!connection) {
        return false;
    }

    std::optional<OperationOwner> owner;
    std::optional<ClipboardOfferFrame> offer;
    try {
        owner.emplace(workspace, operationID);
        offer.emplace(*owner, host_.identity().deviceID, text);
    } catch (const std::exception&) {
        noticeSendFailed(connection, workspace);
        return false;
    }

    // Registered only when nothing changed since the checks above: two sends at once
    // cannot both pass, the second finds the first one's phase.
    {
        std::lock_guard guard(host_.serviceLock());
        if (host_.activeConnectionLocked() != connection ||
            !clipboard_room::ownerStillCurrent(host_.coordinator().current(), *owner) ||
            !clipboard_room::isResting(host_.featureCoordinator().snapshot().clipboard.phase)) {
            return false;
        }
        offers_.insert_or_assign(operationID, *offer);
        host_.featureCoordinator().presentClipboardSent(*offer);
    }

    try {
        if (beforeOffer) {
            beforeOffer(*offer);
        }
        connection->send(*offer);
    } catch (const std::exception&) {
        failOfferWrite(connection, *owner, operationID);
        return false;
    }
    host_.recordDiagnostic("clipboard", "offer", "sent", "INFO", operationID);
    host_.emitFeatures();
    return true;
}

bool ClipboardRoom::decide(bool accepted) {
    const auto clipboard = host_.featureCoordinator().snapshot().clipboard;
    if (clipboard.phase != ClipboardPhase::offered || !clipboard.operationID) {
        return false;
    }
    const ConnectionPointer connection = host_.activeConnection();
    if (!connection) {
        return false;
    }
    const auto& operationID = *clipboard.operationID;
    try {
        const OperationOwner owner(host_.coordinator().current(), operationID);
        connection->send(ClipboardDecisionFrame(
            owner, accepted, std::string(accepted ? Wire::accepted : Wire::declined), std::nullopt));
        host_.featureCoordinator().clipboardDecision(operationID, accepted, false);
    } catch (const std::exception&) {
        return false; // the coordinator is unchanged, so the user may try again
    }
    host_.recordDiagnostic("clipboard", "decision", accepted ? "accepted" : "declined", "INFO", operationID);
    host_.emitFeatures();
    return true;
}

std::optional<std::string> ClipboardRoom::acceptedClipboardText() const {
    const auto clipboard = host_.featureCoordinator().snapshot().clipboard;
    if (clipboard.phase != ClipboardPhase::accepted) {
        return std::nullopt;
    }
    return clipboard.acceptedText;
}

bool ClipboardRoom::completeCopy() {
    const auto clipboard = host_.featureCoordinator().snapshot().clipboard;
    if (clipboard.phase != ClipboardPhase::accepted || !clipboard.operationID) {
        return false;
    }
    const auto& operationID = *clipboard.operationID;
    try {
        const OperationOwner owner(host_.coordinator().current(), operationID);
        const ConnectionPointer connection = host_.activeConnection();
        if (connection) {
            connection->send(
                ClipboardStateFrame(owner, "applied", std::string(Wire::copied), std::nullopt));
        }
        host_.featureCoordinator().clipboardApplied(operationID,
                                                    ClipboardMessageKind::appliedLocal);
    } catch (const std::exception&) {
        return false;
    }
    host_.recordDiagnostic("clipboard", "copy", "applied", "INFO", operationID);
    host_.emitFeatures();
    return true;
}

// ---------------------------------------------------------------------------
// The peer's text frames

// The busy answer: a refusal on the active connection, if any.
void ClipboardRoom::answerBusy(const std::string& operationID) {
    const OperationOwner owner(host_.coordinator().current(), operationID);
    if (const ConnectionPointer connection = host_.activeConnection()) {
        connection->send(
            ClipboardDecisionFrame(owner, false, std::string(clipboardBusyText), std::nullopt));
    }
}

bool ClipboardRoom::receiveOffer(const ClipboardOfferFrame& offer) {
    auto& coordinator = host_.featureCoordinator();
    const auto features = coordinator.snapshot();
    if (!features.capabilities.canReceiveClipboard) {
        throw WireError::malformed(std::string(clipboardNotNegotiatedText));
    }
    if (!clipboard_room::isResting(features.clipboard.phase)) {
        answerBusy(offer.operationID);
        return false;
    }
    auto text = FeatureWireValidator::text(offer);
    bool awaitedPull = false;
    {
        std::lock_guard guard(host_.serviceLock());
        awaitedPull =
            pullAwait_.isAwaitedPayload(offer.operationID, offer.connectionInstanceID,
                                        ClipboardPullContract::textContentKind, offer.sha256, host_.now());
    }
    {
        std::lock_guard guard(host_.serviceLock());
        offers_.insert_or_assign(offer.operationID, offer);
    }
    coordinator.presentClipboardOffer(offer, std::move(text));
    if (awaitedPull) {
        applyPulledText();
    }
    host_.recordDiagnostic("clipboard", "offer", "received", "INFO", offer.operationID);
    return true;
}

bool ClipboardRoom::receiveDecision(const ClipboardDecisionFrame& decision) {
    auto& coordinator = host_.featureCoordinator();
    const auto features = coordinator.snapshot();
    if (features.clipboard.operationID != decision.operationID ||
        features.clipboard.phase != ClipboardPhase::sent) {
        return false;
    }
    {
        std::lock_guard guard(host_.serviceLock());
        if (!offers_.contains(decision.operationID)) {
            return false;
        }
    }
    coordinator.clipboardDecision(decision.operationID, decision.accepted, true);
    if (!decision.accepted) {
        std::lock_guard guard(host_.serviceLock());
        offers_.erase(decision.operationID);
    }
    return true;
}

bool ClipboardRoom::receiveState(const ClipboardStateFrame& state) {
    auto& coordinator = host_.featureCoordinator();
    const auto features = coordinator.snapshot();
    if (features.clipboard.operationID != state.operationID) {
        return false;
    }
    {
        std::lock_guard guard(host_.serviceLock());
        if (!offers_.contains(state.operationID)) {
            return false;
        }
    }
    const auto phase = features.clipboard.phase;
    if (phase != ClipboardPhase::sent && phase != ClipboardPhase::offered &&
        phase != ClipboardPhase::accepted) {
        return false;
    }
    if (state.state == "applied") {
        coordinator.clipboardApplied(state.operationID, ClipboardMessageKind::appliedRemote);
    } else if (state.state == "declined" || state.state == "failed") {
        coordinator.clipboardDecision(state.operationID, false, true);
    } else {
        throw WireError::malformed(std::string(unsupportedClipboardStateText));
    }
    std::lock_guard guard(host_.serviceLock());
    offers_.erase(state.operationID);
    return true;
}

// ---- Reset for another session ----

void ClipboardRoom::forgetSession() {
    std::lock_guard lifecycle(sendLifecycleLock_);
    std::lock_guard guard(host_.serviceLock());
    offers_.clear();
    imageReceives_.clear();
    imageSends_.clear();
    pullAwait_ = ClipboardPullAwaitState();
    pulledImages_.clear();
    pullServeLimiter_.clear();
}

} // namespace quandrel
