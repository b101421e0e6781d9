// Clipboard text: this machine's offers and its answers to the peer's. Received
// text never reaches the pasteboard by itself: the user accepts, the application
// copies explicitly, and only then is the peer told "applied".

#include "QuandrelMacUnified/Connectivity/Rooms/Clipboard/MacUnifiedClipboardRoom.hpp"
#include "QuandrelMacUnified/Connectivity/Rooms/Clipboard/MacUnifiedClipboardRoomSupport.hpp"

#include "Platform/Uuid/Uuid.hpp"
#include "QuandrelMacUnified/Workspace/MacUnifiedWorkspaceWireContracts.hpp"

#include <variant>

namespace quandrel {

namespace {

using ClipboardPhase = MacUnifiedClipboardPhase;
using WireError = MacUnifiedWorkspaceWireError;

constexpr std::string_view clipboardNotNegotiatedText = "Clipboard receive is not negotiated.";
constexpr std::string_view clipboardBusyText = "Another Clipboard operation is current.";
constexpr std::string_view unsupportedClipboardStateText = "Unsupported Clipboard state.";

// The frames that can end one of this machine's clipboard sends.
bool endsClipboardSend(const MacUnifiedFeatureFrame& frame) {
    return std::holds_alternative<MacUnifiedClipboardDecisionFrame>(frame) ||
           std::holds_alternative<MacUnifiedClipboardStateFrame>(frame) ||
           std::holds_alternative<ClipboardImageStateFrame>(frame) ||
           std::holds_alternative<ClipboardImageCancelFrame>(frame);
}

} // namespace

MacUnifiedClipboardRoom::MacUnifiedClipboardRoom(MacUnifiedWorkspaceRoomHost& host) : host_(host) {}

std::unique_lock<std::recursive_mutex>
MacUnifiedClipboardRoom::holdSendLifecycleFor(const MacUnifiedFeatureFrame& frame) {
    std::unique_lock<std::recursive_mutex> sendLifecycle(sendLifecycleLock_, std::defer_lock);
    if (endsClipboardSend(frame)) {
        sendLifecycle.lock();
    }
    return sendLifecycle;
}

void MacUnifiedClipboardRoom::clearLocked() {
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
void MacUnifiedClipboardRoom::noticeSendFailed(const ConnectionPointer& connection,
                                               const MacDesktopWorkspaceSnapshot& workspace) {
    bool sameWorkspace = false;
    {
        std::lock_guard guard(host_.serviceLock());
        const auto current = host_.coordinator().current();
        sameWorkspace = host_.activeConnectionLocked() == connection &&
                        current.status == MacDesktopWorkspaceStatus::active &&
                        current.lease() == workspace.lease();
    }
    if (sameWorkspace) {
        host_.emitNotice(
            MacUnifiedWorkspaceNoticeKind::of(MacUnifiedWorkspaceNoticeKind::Case::clipboardSendFailed));
    }
}

// An offer whose write failed ends as failed only while it is still the current
// send on its connection; a later operation is left alone.
void MacUnifiedClipboardRoom::failOfferWrite(const ConnectionPointer& connection,
                                             const MacUnifiedOperationOwner& owner,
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
            MacUnifiedWorkspaceNoticeKind::of(MacUnifiedWorkspaceNoticeKind::Case::clipboardSendFailed));
    }
}

bool MacUnifiedClipboardRoom::send(std::string_view text) {
    return send(text, "clipboard-" + platform::Uuid::random().lowercaseString(), {});
}

bool MacUnifiedClipboardRoom::send(std::string_view text, const std::string& operationID,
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

    std::optional<MacUnifiedOperationOwner> owner;
    std::optional<MacUnifiedClipboardOfferFrame> offer;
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

bool MacUnifiedClipboardRoom::decide(bool accepted) {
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
        const MacUnifiedOperationOwner owner(host_.coordinator().current(), operationID);
        connection->send(MacUnifiedClipboardDecisionFrame(
            owner, accepted, std::string(accepted ? Wire::accepted : Wire::declined), std::nullopt));
        host_.featureCoordinator().clipboardDecision(operationID, accepted, false);
    } catch (const std::exception&) {
        return false; // the coordinator is unchanged, so the user may try again
    }
    host_.recordDiagnostic("clipboard", "decision", accepted ? "accepted" : "declined", "INFO", operationID);
    host_.emitFeatures();
    return true;
}

std::optional<std::string> MacUnifiedClipboardRoom::acceptedClipboardText() const {
    const auto clipboard = host_.featureCoordinator().snapshot().clipboard;
    if (clipboard.phase != ClipboardPhase::accepted) {
        return std::nullopt;
    }
    return clipboard.acceptedText;
}

bool MacUnifiedClipboardRoom::completeCopy() {
    const auto clipboard = host_.featureCoordinator().snapshot().clipboard;
    if (clipboard.phase != ClipboardPhase::accepted || !clipboard.operationID) {
        return false;
    }
    const auto& operationID = *clipboard.operationID;
    try {
        const MacUnifiedOperationOwner owner(host_.coordinator().current(), operationID);
        const ConnectionPointer connection = host_.activeConnection();
        if (connection) {
            connection->send(
                MacUnifiedClipboardStateFrame(owner, "applied", std::string(Wire::copied), std::nullopt));
        }
        host_.featureCoordinator().clipboardApplied(operationID,
                                                    MacUnifiedClipboardMessageKind::appliedLocal);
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
void MacUnifiedClipboardRoom::answerBusy(const std::string& operationID) {
    const MacUnifiedOperationOwner owner(host_.coordinator().current(), operationID);
    if (const ConnectionPointer connection = host_.activeConnection()) {
        connection->send(
            MacUnifiedClipboardDecisionFrame(owner, false, std::string(clipboardBusyText), std::nullopt));
    }
}

bool MacUnifiedClipboardRoom::receiveOffer(const MacUnifiedClipboardOfferFrame& offer) {
    auto& coordinator = host_.featureCoordinator();
    const auto features = coordinator.snapshot();
    if (!features.capabilities.canReceiveClipboard) {
        throw WireError::malformed(std::string(clipboardNotNegotiatedText));
    }
    if (!clipboard_room::isResting(features.clipboard.phase)) {
        answerBusy(offer.operationID);
        return false;
    }
    auto text = MacUnifiedFeatureWireValidator::text(offer);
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

bool MacUnifiedClipboardRoom::receiveDecision(const MacUnifiedClipboardDecisionFrame& decision) {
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

bool MacUnifiedClipboardRoom::receiveState(const MacUnifiedClipboardStateFrame& state) {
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
        coordinator.clipboardApplied(state.operationID, MacUnifiedClipboardMessageKind::appliedRemote);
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

void MacUnifiedClipboardRoom::forgetSession() {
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
