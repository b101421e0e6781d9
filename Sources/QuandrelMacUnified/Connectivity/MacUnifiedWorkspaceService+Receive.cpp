// Reception of workspace payloads: every payload of every workspace connection
// is read, dispatched by its type, and any failure on the way ends in one
// rejection procedure (a row, the fate of a pending connection, a notice). The
// session frames of a request or workspace count only on the connection bound
// to it: identifiers alone travel in plain during discovery and prove nothing.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"
#include "QuandrelApple/FileTransfer/WorkspaceFileBinaryCodec.hpp"

namespace quandrel {

namespace {

constexpr std::string_view otherConnectionText = "Workspace frame arrived on another connection.";
constexpr std::string_view plaintextText = "Workspace frames must arrive over the secure channel.";
constexpr std::string_view featureOldConnectionText = "Feature arrived on an old connection.";
constexpr std::string_view screenOldConnectionText = "Screen frame arrived on an old connection.";
constexpr std::string_view rejectedFramesText = "Too many Workspace frames were refused.";
constexpr std::string_view heartbeatText =
    "Workspace heartbeat did not arrive on the current Host connection.";

template <class... Cases> struct Overloaded : Cases... { using Cases::operator()...; };
template <class... Cases> Overloaded(Cases...) -> Overloaded<Cases...>;

bool containsWord(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

} // namespace

void MacUnifiedWorkspaceService::receive(Bytes payload, MacUnifiedWorkspaceConnection::Protection protection,
                                         const ConnectionPointer& connection) {
    // A file chunk (a binary one's digest already checked for the channel) is taken
    // apart and written on the write stage, in arrival order, while the connection's
    // queue opens the next one.
    const auto toWriteStage = [&] {
        files_->enqueueReceiveStep([this, payload = std::move(payload), protection, connection]() mutable {
            receive(std::move(payload), protection, connection);
        });
    };
    const bool onWriteStage = files_->isOnWriteStage();
    if (!onWriteStage && WorkspaceFileBinaryCodec::isBinary(payload)) {
        toWriteStage();
        return;
    }
    if (protection == MacUnifiedWorkspaceConnection::Protection::sealed &&
        files_->receiveIncomingProgress(payload, connection)) {
        return; // a sender's progress frame after a chunk, read without a parse
    }
    // Parsed once here; the decoders work on the parsed value (a binary chunk has
    // its own reader).
    std::string frameType = "unknown";
    bool nonEmptyObject = false;
    std::optional<platform::Json> json;
    std::exception_ptr parseError;
    if (!WorkspaceFileBinaryCodec::isBinary(payload)) {
        try {
            json = platform::parseJsonValue(stringOf(payload));
        } catch (...) {
            parseError = std::current_exception();
        }
    }
    if (json && json->is_object()) {
        nonEmptyObject = !json->empty();
        if (const auto type = json->find("type"); type != json->end() && type->is_string()) {
            frameType = type->get<std::string>(); // otherwise logged under "unknown"
        }
    }
    if (!onWriteStage && frameType == MacUnifiedFeatureWireContract::fileChunkType) {
        toWriteStage();
        return;
    }
    std::optional<MacUnifiedWorkspaceFrameType> decoded;
    try {
        if (nonEmptyObject && frameType == BonjourWorkspaceDiscoveryContract::resolveType) {
            receiveDiscoveryResolve(BonjourWorkspaceIdentityResolve::decodeStrict(payload), connection);
            return;
        }
        if (protection == MacUnifiedWorkspaceConnection::Protection::plaintext &&
            secureChannel_.mode == SecureChannelV1Mode::required) {
            throw MacUnifiedWorkspaceWireError::malformed(std::string(plaintextText));
        }
        if (parseError) {
            std::rethrow_exception(parseError);
        }
        decoded = json ? MacUnifiedWorkspaceWireValidator::decodeJson(*json, coordinator_->current())
                       : MacUnifiedWorkspaceWireValidator::decode(payload, coordinator_->current());
        dispatch(*decoded, payload, connection);
    } catch (const std::exception& error) {
        if (!decoded && json && frameType == MacUnifiedFeatureWireContract::fileOfferType &&
            dynamic_cast<const MacUnifiedWorkspaceWireError*>(&error) != nullptr) {
            // A refused offer is answered, or its sender would wait for ever; the
            // offer is the workspace's own, so no stranger's message is reported.
            if (const auto operationID = files_->answerRefusedOffer(*json, connection)) {
                recordDiagnostic("files", "offer", "refused", "WARN", operationID,
                                 {{"reason_code", std::string(MacUnifiedFileEndReason::invalidOffer)}}, &error);
                return;
            }
        }
        if (!decoded && json && frameType == MacUnifiedFeatureWireContract::fileChunkType) {
            // A chunk whose bytes do not match it fails its transfer, not the workspace.
            const auto operationID = json->find("operation_id");
            if (operationID != json->end() && operationID->is_string() &&
                files_->failIncomingByRefusedChunk(operationID->get_ref<const std::string&>(),
                                                   std::current_exception(), connection)) {
                return;
            }
        }
        rejectFrame(error, frameType, connection, decoded ? &*decoded : nullptr);
    }
}

void MacUnifiedWorkspaceService::requireActiveConnection(const ConnectionPointer& connection,
                                                         std::string_view text) const {
    std::lock_guard guard(lock_);
    if (!activeConnection_ || activeConnection_ != connection) {
        throw MacUnifiedWorkspaceWireError::stale(std::string(text));
    }
}

void MacUnifiedWorkspaceService::dispatch(const MacUnifiedWorkspaceFrameType& frame, const Bytes& payload,
                                          const ConnectionPointer& connection) {
    std::visit(
        Overloaded{
            [&](const MacUnifiedWorkspaceRequestFrame& request) { receiveRequest(request, connection); },
            [&](const MacUnifiedWorkspaceStateFrame& state) {
                std::optional<MacWorkspaceLease> lease;
                bool sameConnection = false;
                {
                    std::lock_guard guard(lock_);
                    lease = recentlyEndedWorkspaceLease_;
                    sameConnection = recentlyEndedWorkspaceConnectionID_ == connection->identity();
                }
                if (isExactWorkspaceEndAcknowledgement(state, lease, sameConnection)) {
                    recordDiagnostic("workspace", "end_acknowledgement", "duplicate_ignored", "INFO",
                                     state.requestID);
                    return;
                }
                requireActiveConnection(connection, otherConnectionText);
                receiveState(state, connection);
            },
            [&](const MacUnifiedWorkspaceConfirmFrame& confirm) {
                requireActiveConnection(connection, otherConnectionText);
                receiveConfirmation(confirm, connection);
            },
            [&](const MacUnifiedWorkspaceCancelFrame& cancel) {
                requireActiveConnection(connection, otherConnectionText);
                receiveCancellation(cancel);
            },
            [&](const MacUnifiedWorkspaceEndFrame& end) {
                requireActiveConnection(connection, otherConnectionText);
                MacUnifiedWorkspaceWireValidator::validateEnd(end, coordinator_->current());
                applyRemoteWorkspaceEnd(end.sessionID, end.connectionInstanceID, true,
                                        end.endReason ==
                                            MacUnifiedWorkspaceWireContract::applicationQuitEndReason);
            },
            [&](const MacUnifiedWorkspaceKeepAliveFrame& keepAlive) {
                receiveKeepAlive(keepAlive, payload, connection);
            },
            [&](const MacUnifiedScreenOfferFrame& offer) {
                requireActiveConnection(connection, screenOldConnectionText);
                screen_->receiveOffer(offer);
            },
            [&](const MacUnifiedScreenStateFrame& state) {
                requireActiveConnection(connection, screenOldConnectionText);
                screen_->receiveState(state);
            },
            [&](const MacUnifiedScreenStopFrame& stop) {
                requireActiveConnection(connection, screenOldConnectionText);
                screen_->receiveStop(stop);
            },
            [&](const MacUnifiedFeatureFrame& feature) {
                requireActiveConnection(connection, featureOldConnectionText);
                receiveFeatureCore(feature);
            },
            [&](const WorkspaceCameraRequest& request) {
                requireActiveConnection(connection, featureOldConnectionText);
                camera_->receiveRequest(request);
            },
            [&](const WorkspaceCameraDecision& decision) {
                requireActiveConnection(connection, featureOldConnectionText);
                camera_->receiveDecision(decision);
            },
            [&](const WorkspaceCameraState& state) {
                requireActiveConnection(connection, featureOldConnectionText);
                camera_->receiveState(state);
            },
            [&](const WorkspaceCameraCommand& command) {
                requireActiveConnection(connection, featureOldConnectionText);
                camera_->receiveCommand(command);
            },
            [&](const IpadUnifiedViewerLifecycleFrame& lifecycle) {
                viewer_->receiveLifecycle(lifecycle, connection);
            },
        },
        frame);
}

void MacUnifiedWorkspaceService::receiveKeepAlive(const MacUnifiedWorkspaceKeepAliveFrame& frame,
                                                  const Bytes& payload, const ConnectionPointer& connection) {
    MacUnifiedWorkspaceWireValidator::validateKeepAlive(frame, coordinator_->current());
    const auto snapshot = coordinator_->current();
    bool onActive = false;
    {
        std::lock_guard guard(lock_);
        onActive = activeConnection_ && activeConnection_ == connection;
    }
    if (snapshot.localRole == MacDesktopWorkspaceRole::host && onActive &&
        containsWord(hostCapabilities(), MacUnifiedDiscoveryContract::workspaceHeartbeatEchoCapability)) {
        // A peer that sends and never reads must not fill this side's memory with
        // its own echoes: while the backlog is high, none is queued.
        if (connection->connection()->queuedSendBytes() > keepAliveEchoBacklogLimit) {
            std::size_t suppressed = 0;
            if (passRowThrottle("keepalive_echo_skipped", suppressed)) {
                recordDiagnostic(
                    "workspace", "keepalive", "echo_skipped", "WARN", frame.requestID,
                    {{"reason_code", "send_backlog_high"},
                     {"suppressed_rows", platform::decimal(static_cast<std::uint64_t>(suppressed))}});
            }
            return;
        }
        // The very bytes that came: every field unchanged.
        connection->sendPayload(payload);
        return;
    }
    throw MacUnifiedWorkspaceWireError::stale(std::string(heartbeatText));
}

void MacUnifiedWorkspaceService::rejectFrame(const std::exception& error, const std::string& frameType,
                                             const ConnectionPointer& connection,
                                             const MacUnifiedWorkspaceFrameType* decoded) {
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
        std::lock_guard guard(lock_);
        lost = activeConnection_ == connection &&
               activeConnectionLifecycle_ == MacUnifiedActiveConnectionLifecycle::terminal;
    }
    if (lost) {
        std::size_t suppressed = 0;
        if (passRowThrottle("frame_after_loss", suppressed)) {
            recordDiagnostic("workspace", "frame", "late_after_loss_ignored", "INFO", std::nullopt,
                             {{"frame_type", platform::prefixCharacters(frameType, 64)},
                              {"suppressed_rows", platform::decimal(static_cast<std::uint64_t>(suppressed))}});
        }
        return;
    }
    // A late frame of a file operation that just finished costs nothing.
    if (decoded && connection == activeConnection()) {
        if (const auto* feature = std::get_if<MacUnifiedFeatureFrame>(decoded);
            feature && files_->absorbRetiredFrame(*feature)) {
            return;
        }
    }
    {
        std::lock_guard guard(lock_);
        pending = pendingConnections_.contains(connection->identity());
    }
    {
        std::lock_guard guard(lock_);
        active = activeConnection_ == connection;
    }
    const auto* discoveryError = dynamic_cast<const BonjourWorkspaceDiscoveryError*>(&error);
    if (frameType == BonjourWorkspaceDiscoveryContract::resolveType && discoveryError &&
        discoveryError->kind == BonjourWorkspaceDiscoveryError::Case::expiredInstance && pending && !active) {
        {
            std::lock_guard guard(lock_);
            pendingConnections_.erase(connection->identity());
            pendingDiscoveryResolves_.erase(connection->identity());
        }
        connection->cancel();
        recordDiagnostic(
            "discovery", "identity_resolve", "rejected", "INFO", std::nullopt,
            {{"reason_code", "expired_discovery_instance"}, {"recovery", "rediscover_same_stable_device"}});
        return;
    }

    // A flood of refused frames gives a row a second, not one each.
    std::size_t suppressed = 0;
    if (passRowThrottle("frame_rejected", suppressed)) {
        // The type is the peer's text: cut like every other value of a row.
        recordDiagnostic("workspace", "frame", "rejected", "WARN", std::nullopt,
                         {{"frame_type", platform::prefixCharacters(frameType, 64)},
                          {"suppressed_rows", platform::decimal(static_cast<std::uint64_t>(suppressed))}},
                         &error);
    }
    if (closeRequestAfterRejectedFrames(connection)) {
        return;
    }
    {
        std::lock_guard guard(lock_);
        pendingConnections_.erase(connection->identity());
        pendingDiscoveryResolves_.erase(connection->identity());
        active = activeConnection_ == connection;
    }
    if (!active) {
        connection->cancel();
    }

    std::optional<MacWorkspaceLease> lease;
    bool sameConnection = false;
    {
        std::lock_guard guard(lock_);
        lease = recentlyEndedWorkspaceLease_;
        sameConnection = recentlyEndedWorkspaceConnectionID_ == connection->identity();
    }
    if (shouldAbsorbRecentlyEndedWorkspaceError(error, lease, sameConnection)) {
        std::optional<std::string> correlation = lease->requestID;
        recordDiagnostic("workspace", "frame", "stale_after_end_ignored", "INFO", correlation);
        return;
    }
    {
        const auto at = now();
        std::lock_guard guard(lock_);
        if (lastRejectionNoticeAt_ && at >= *lastRejectionNoticeAt_ &&
            at - *lastRejectionNoticeAt_ < std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                               std::chrono::duration<double>(rejectionNoticeInterval))) {
            return; // told the user a moment ago
        }
        lastRejectionNoticeAt_ = at;
    }
    emitNotice(MacUnifiedWorkspaceNoticeKind::of(
        MacUnifiedWorkspaceNoticeKind::Case::rejectedForeignWorkspaceMessage));
}

bool MacUnifiedWorkspaceService::closeRequestAfterRejectedFrames(const ConnectionPointer& connection) {
    // Only before the host's decision: the peer has no session yet, so nothing it
    // could send then but a cancellation is a frame this side can take.
    const auto snapshot = coordinator_->current();
    if (snapshot.localRole != MacDesktopWorkspaceRole::host || !snapshot.requestID ||
        snapshot.status != MacDesktopWorkspaceStatus::incoming) {
        return false;
    }
    {
        std::lock_guard guard(lock_);
        if (activeConnection_ != connection ||
            ++rejectedFramesBeforeActivation_[connection->identity()] < maximumRejectedFramesBeforeActivation) {
            return false;
        }
        rejectedFramesBeforeActivation_.erase(connection->identity());
    }
    // A peer that keeps sending what is refused before anyone has let it in is not
    // worth waiting for.
    if (!coordinator_->failRequest(*snapshot.requestID, MacWorkspaceOutcome::failed).applied()) {
        return false;
    }
    recordDiagnostic("workspace", "request", "closed", "WARN", snapshot.requestID,
                     {{"reason_code", "rejected_frame_limit"}});
    if (const auto frame = stateFrame(snapshot, "invalid", rejectedFramesText)) {
        try {
            connection->send(*frame);
        } catch (const std::exception&) {
        }
    }
    // Nothing more is read from it: a frame still coming must not cut the last one short.
    connection->transport()->close();
    clearActiveConnection(false);
    gracefullyClose(connection);
    emitSnapshot();
    return true;
}

// receiveFeatureCore: the feature dispatch (MacUnifiedWorkspaceService+FeatureDispatch.cpp).

// The viewer lifecycle: Rooms/Viewer/MacUnifiedViewerRoom+Lifecycle.cpp.

} // namespace quandrel
