// The rejection of refused received frames: a row, the fate of the connection,
// a notice; and the close of a request that keeps sending what is refused.

#include "Workspace/Connectivity/Reception/FrameRejection.hpp"

#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"

#include <chrono>
#include <variant>

namespace quandrel {

namespace {

constexpr std::string_view tooManyRefusedFramesText = "Too many Workspace frames were refused.";

} // namespace

void FrameRejection::reject(const std::exception& error, const std::string& frameType,
                                      const ConnectionPointer& connection,
                                      const WorkspaceFrameType* decoded) {
    bool pending = false;
    bool active = false;
    // Frames that came in one read with the one that closed this connection: it is
    // on its way out with a last frame of ours, which a cancel would cut short.
    if (connection->transport()->isFailed()) {
        return;
    }
    // Read before the loss and handled after it (a chunk or a progress report still
    // in the socket as the peer went): late, not foreign, and nothing to tell the user.
    bool lost = false;
    {
        std::lock_guard guard(host_.serviceLock());
        lost = host_.activeConnectionLocked() == connection &&
               rejection_.activeConnectionLifecycleLocked() == ActiveConnectionLifecycle::terminal;
    }
    if (lost) {
        std::size_t suppressed = 0;
        if (rejection_.passFrameRowThrottle("frame_after_loss", suppressed)) {
            host_.recordDiagnostic(
                "workspace", "frame", "late_after_loss_ignored", "INFO", std::nullopt,
                {{"frame_type", platform::prefixCharacters(frameType, 64)},
                 {"suppressed_rows", platform::decimal(static_cast<std::uint64_t>(suppressed))}});
        }
        return;
    }
    // A late frame of a file operation that just finished costs nothing.
    if (decoded && connection == host_.activeConnection()) {
        if (const auto* feature = std::get_if<FeatureFrame>(decoded);
            feature && rejection_.absorbRetiredFileFrame(*feature)) {
            return;
        }
    }
    {
        std::lock_guard guard(host_.serviceLock());
        pending = rejection_.isPendingConnectionLocked(connection->identity());
    }
    {
        std::lock_guard guard(host_.serviceLock());
        active = host_.activeConnectionLocked() == connection;
    }
    const auto* discoveryError = dynamic_cast<const DnsSdWorkspaceDiscoveryError*>(&error);
    if (frameType == DnsSdWorkspaceDiscoveryContract::resolveType && discoveryError &&
        discoveryError->kind == DnsSdWorkspaceDiscoveryError::Case::expiredInstance && pending && !active) {
        {
            std::lock_guard guard(host_.serviceLock());
            rejection_.forgetPendingConnectionLocked(connection->identity());
        }
        connection->cancel();
        host_.recordDiagnostic(
            "discovery", "identity_resolve", "rejected", "INFO", std::nullopt,
            {{"reason_code", "expired_discovery_instance"}, {"recovery", "rediscover_same_stable_device"}});
        return;
    }

    // A flood of refused frames gives a row a second, not one each.
    std::size_t suppressed = 0;
    if (rejection_.passFrameRowThrottle("frame_rejected", suppressed)) {
        // The type is the peer's text: cut like every other value of a row.
        host_.recordDiagnostic(
            "workspace", "frame", "rejected", "WARN", std::nullopt,
            {{"frame_type", platform::prefixCharacters(frameType, 64)},
             {"suppressed_rows", platform::decimal(static_cast<std::uint64_t>(suppressed))}},
            &error);
    }
    if (closeRequestAfterRejectedFrames(connection)) {
        return;
    }
    {
        std::lock_guard guard(host_.serviceLock());
        rejection_.forgetPendingConnectionLocked(connection->identity());
        active = host_.activeConnectionLocked() == connection;
    }
    if (!active) {
        connection->cancel();
    }

    if (rejection_.absorbFrameAfterRecentEnd(error, connection)) {
        return;
    }
    {
        const auto at = host_.now();
        std::lock_guard guard(host_.serviceLock());
        if (lastRejectionNoticeAt_ && at >= *lastRejectionNoticeAt_ &&
            at - *lastRejectionNoticeAt_ < std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                               std::chrono::duration<double>(rejectionNoticeInterval))) {
            return; // told the user a moment ago
        }
        lastRejectionNoticeAt_ = at;
    }
    host_.emitNotice(WorkspaceNoticeKind::of(
        WorkspaceNoticeKind::Case::rejectedForeignWorkspaceMessage));
}

bool FrameRejection::closeRequestAfterRejectedFrames(const ConnectionPointer& connection) {
    // Only before the host's decision: the peer has no session yet, so nothing it
    // could send then but a cancellation is a frame this side can take.
    const auto snapshot = host_.coordinator().current();
    if (snapshot.localRole != DesktopWorkspaceRole::host || !snapshot.requestID ||
        snapshot.status != DesktopWorkspaceStatus::incoming) {
        return false;
    }
    {
        std::lock_guard guard(host_.serviceLock());
        if (host_.activeConnectionLocked() != connection ||
            ++rejectedFramesBeforeActivation_[connection->identity()] <
                maximumRejectedFramesBeforeActivation) {
            return false;
        }
        rejectedFramesBeforeActivation_.erase(connection->identity());
    }
    // A peer that keeps sending what is refused before anyone has let it in is not
    // worth waiting for.
    if (!host_.coordinator().failRequest(*snapshot.requestID, WorkspaceOutcome::failed).applied()) {
        return false;
    }
    host_.recordDiagnostic("workspace", "request", "closed", "WARN", snapshot.requestID,
                           {{"reason_code", "rejected_frame_limit"}});
    if (const auto frame = rejection_.stateFrame(snapshot, "invalid", tooManyRefusedFramesText)) {
        try {
            connection->send(*frame);
        } catch (const std::exception&) {
        }
    }
    // Nothing more is read from it: a frame still coming must not cut the last one short.
    connection->transport()->close();
    rejection_.clearActiveConnection(false);
    rejection_.gracefullyClose(connection);
    rejection_.emitSnapshot();
    return true;
}

} // namespace quandrel
