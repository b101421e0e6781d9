// How the files room's operations end: a cancel from either side's user or a
// failed send, an offer refused or left unanswered until its time runs out, the
// transfer a lost connection cut, and the release of exactly one operation's state.

#include "Workspace/Connectivity/Rooms/Files/FilesRoom.hpp"

#include "Platform/Network/NetworkQueue.hpp"
#include "Platform/Text/Text.hpp"
#include "Workspace/Connectivity/Rooms/Files/FilesRoomSupport.hpp"

#include <mutex>
#include <utility>

namespace quandrel {

namespace {

using files_room::ownerIn;
using FileKind = FileMessageKind;

bool isOwnedBy(const FileOfferFrame& offer, const OperationOwner& owner) {
    return offer.requestID == owner.requestID() && offer.hostDeviceID == owner.hostDeviceID() &&
           offer.clientDeviceID == owner.clientDeviceID() && offer.sessionID == owner.sessionID() &&
           offer.connectionInstanceID == owner.connectionInstanceID() &&
           offer.operationID == owner.operationID();
}

} // namespace

bool FilesRoom::cancel(std::string_view reason,
                                 const std::optional<OperationOwner>& expectedOwner) {
    return endTransfer(reason, expectedOwner, FilePhase::cancelled,
                       FileKind::of(FileKind::Case::cancelledLocally));
}

bool FilesRoom::refuseOffer(const FileOfferFrame& offer,
                                      const OperationOwner& owner,
                                      const ConnectionPointer& connection, std::string_view reason) {
    try {
        connection->send(
            FileDecisionFrame(owner, false, std::string(Wire::offerDeclined), std::string(reason)));
        host_.featureCoordinator().filePhase(
            offer.operationID, FilePhase::declined,
            FileKind::ended(FileKind::Case::declinedLocally, std::string(reason)), 0, {});
    } catch (const std::exception&) {
        return false;
    }
    recentTerminals_.insert(owner);
    host_.recordDiagnostic("files", "decision", "declined", "INFO", offer.operationID,
                           {{"reason_code", std::string(reason)}});
    host_.emitFeatures();
    return true;
}

std::optional<std::string> FilesRoom::answerRefusedOffer(const platform::Json& offer,
                                                                   const ConnectionPointer& connection) {
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const auto found = offer.find(key);
        if (found == offer.end() || !found->is_string()) {
            return std::nullopt;
        }
        return found->get<std::string>();
    };
    const auto operationID = text("operation_id");
    if (!operationID || !OperationOwner::validOperationID(*operationID)) {
        return std::nullopt;
    }
    const auto owner = ownerIn(host_.coordinator().current(), *operationID);
    // Only an offer of this very workspace is answered: anything else stays a stranger's frame.
    if (!owner || text("request_id") != owner->requestID() ||
        text("host_device_id") != owner->hostDeviceID() ||
        text("client_device_id") != owner->clientDeviceID() || text("session_id") != owner->sessionID() ||
        text("connection_instance_id") != owner->connectionInstanceID() ||
        recentTerminals_.contains(*owner)) {
        return std::nullopt;
    }
    {
        std::lock_guard guard(host_.serviceLock());
        if (host_.activeConnectionLocked() != connection) {
            return std::nullopt;
        }
    }
    try {
        connection->send(FileDecisionFrame(*owner, false, std::string(Wire::offerDeclined),
                                                     std::string(FileEndReason::invalidOffer)));
    } catch (const std::exception&) {
        return std::nullopt; // the connection is going: its end says the rest
    }
    recentTerminals_.insert(*owner);
    return operationID;
}

bool FilesRoom::endTransfer(std::string_view reason,
                                      const std::optional<OperationOwner>& expectedOwner,
                                      FilePhase phase, FileMessageKind kind) {
    std::lock_guard lifecycle(offerLifecycleLock_);
    if (!expectedOwner) {
        std::lock_guard guard(host_.serviceLock());
        if (preparationID_ && !outgoing_) {
            preparationID_.reset();
            return true;
        }
    }
    auto& features = host_.featureCoordinator();
    const auto files = features.snapshot().files;
    if (!files.operationID || (expectedOwner && expectedOwner->operationID() != *files.operationID) ||
        files.phase == FilePhase::completed || files.phase == FilePhase::cancelled ||
        files.phase == FilePhase::declined) {
        return false;
    }
    const auto owner = ownerIn(host_.coordinator().current(), *files.operationID);
    if (!owner || (expectedOwner && *expectedOwner != *owner)) {
        return false;
    }
    FileCancelFrame cancel(*owner, std::string(reason));
    // A send that broke off tells the receiver why, when this side knows.
    if (reason == Wire::sendFailedReason && (kind.reason == FileEndReason::sourceChanged ||
                                             kind.reason == FileEndReason::sourceUnreadable)) {
        cancel.reasonCode = kind.reason;
    }
    try {
        features.filePhase(*files.operationID, phase, std::move(kind), files.percent, {});
    } catch (const std::exception&) {
        return false;
    }
    recentTerminals_.insert(*owner);
    clearExactResources(*owner);
    if (const auto connection = host_.activeConnection()) {
        try {
            connection->send(cancel);
        } catch (const std::exception& error) {
            host_.recordDiagnostic("files", "cancel_notification_failed", "local_cancel_preserved", "WARN",
                                   owner->operationID(), {}, &error);
        }
    }
    host_.emitFeatures();
    return true;
}

void FilesRoom::recordTransferCutByTheLoss() {
    const auto files = host_.featureCoordinator().snapshot().files;
    if (files.operationID && (files.phase == FilePhase::sent || files.phase == FilePhase::accepted ||
                              files.phase == FilePhase::progress || files.phase == FilePhase::checksum)) {
        recordInterrupted(*files.operationID, files.receivedOffer ? "receiver" : "sender");
    }
}

void FilesRoom::recordInterrupted(const std::string& operationID, std::string_view side) {
    {
        std::lock_guard guard(host_.serviceLock());
        if (interruptedRecorded_ == operationID) {
            return;
        }
        interruptedRecorded_ = operationID;
    }
    host_.recordDiagnostic(
        "files", "transfer", "interrupted", "WARN", operationID,
        {{"reason_code", std::string(FileEndReason::connectionLost)}, {"side", std::string(side)}});
}

void FilesRoom::clearExactResources(const OperationOwner& owner) {
    std::shared_ptr<FileReceiveOperation> incoming;
    {
        std::lock_guard guard(host_.serviceLock());
        if (incoming_ && isOwnedBy(incoming_->offer(), owner)) {
            incoming = std::exchange(incoming_, nullptr);
        }
        if (outgoing_ && isOwnedBy(outgoing_->offer, owner)) {
            outgoing_.reset();
            analyticsSendEvidence_.reset(); // proof of a released send is never reported
        }
    }
    // The operation's lock comes before the service's: clean up only after letting go.
    if (incoming) {
        incoming->cleanup();
    }
}

void FilesRoom::armOfferExpiry(const ConnectionPointer& connection,
                                         const OperationOwner& owner) {
    platform::Timer::schedule(connection->queue(), platform::durationFromSeconds(offerTimeout_),
                              [room = weak(), owner] {
                                  if (const auto strong = room.lock()) {
                                      strong->expireOffer(owner);
                                  }
                              });
}

void FilesRoom::expireOffer(const OperationOwner& owner) {
    {
        std::lock_guard guard(host_.serviceLock());
        if (!outgoing_ || outgoing_->owner != owner) {
            return; // answered, ended or replaced meanwhile
        }
    }
    const auto files = host_.featureCoordinator().snapshot().files;
    if (files.phase != FilePhase::sent || files.operationID != owner.operationID()) {
        return; // the peer answered
    }
    const auto seconds = static_cast<std::int64_t>(offerTimeout_ * 1000.0);
    if (endTransfer(FileEndReason::offerExpired, owner, FilePhase::failed,
                    FileKind::ended(FileKind::Case::sendFailed,
                                    std::string(FileEndReason::offerExpired)))) {
        host_.recordDiagnostic("files", "offer", "expired", "WARN", owner.operationID(),
                               {{"reason_code", std::string(FileEndReason::offerExpired)},
                                {"timeout_ms", platform::decimal(seconds)}});
    }
}

} // namespace quandrel
