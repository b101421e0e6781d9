// Reception of workspace payloads: every payload of every workspace connection
// is read, dispatched by its type, and any failure on the way ends in one
// rejection procedure (a row, the fate of a pending connection, a notice). The
// session frames of a request or workspace count only on the connection bound
// to it: identifiers alone travel in plain during discovery and prove nothing.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

namespace quandrel {

namespace {

constexpr std::string_view otherConnectionText = "Workspace frame arrived on another connection.";
constexpr std::string_view plaintextText = "Workspace frames must arrive over the secure channel.";
constexpr std::string_view featureOldConnectionText = "Feature arrived on an old connection.";
constexpr std::string_view screenOldConnectionText = "Screen frame arrived on an old connection.";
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
    std::string frameType = "unknown";
    bool nonEmptyObject = false;
    try {
        const auto object = platform::parseJsonObject(stringOf(payload));
        nonEmptyObject = !object.empty();
        if (const auto type = object.find("type"); type != object.end() && type->is_string()) {
            frameType = type->get<std::string>();
        }
    } catch (const std::exception&) {
        // Not a JSON object: logged under "unknown".
    }
    try {
        if (nonEmptyObject && frameType == BonjourWorkspaceDiscoveryContract::resolveType) {
            receiveDiscoveryResolve(BonjourWorkspaceIdentityResolve::decodeStrict(payload), connection);
            return;
        }
        if (protection == MacUnifiedWorkspaceConnection::Protection::plaintext &&
            secureChannel_.mode == SecureChannelV1Mode::required) {
            throw MacUnifiedWorkspaceWireError::malformed(std::string(plaintextText));
        }
        dispatch(MacUnifiedWorkspaceWireValidator::decode(payload, coordinator_->current()), payload,
                 connection);
    } catch (const std::exception& error) {
        rejectFrame(error, frameType, connection, payload);
    }
}

void MacUnifiedWorkspaceService::requireActiveConnection(const ConnectionPointer& connection,
                                                         std::string_view text) const {
    std::lock_guard guard(lock_);
    if (!activeConnection_ || activeConnection_ != connection) {
        throw MacUnifiedWorkspaceWireError::stale(std::string(text));
    }
}

void MacUnifiedWorkspaceService::dispatch(MacUnifiedWorkspaceFrameType frame, const Bytes& payload,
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
                applyRemoteWorkspaceEnd(end.sessionID, end.connectionInstanceID, true);
            },
            [&](const MacUnifiedWorkspaceKeepAliveFrame& keepAlive) {
                receiveKeepAlive(keepAlive, payload, connection);
            },
            [&](const MacUnifiedScreenOfferFrame& offer) {
                requireActiveConnection(connection, screenOldConnectionText);
                receiveScreenOffer(offer);
            },
            [&](const MacUnifiedScreenStateFrame& state) {
                requireActiveConnection(connection, screenOldConnectionText);
                receiveScreenState(state);
            },
            [&](const MacUnifiedScreenStopFrame& stop) {
                requireActiveConnection(connection, screenOldConnectionText);
                receiveScreenStop(stop);
            },
            [&](const MacUnifiedFeatureFrame& feature) {
                requireActiveConnection(connection, featureOldConnectionText);
                receiveFeatureCore(feature);
            },
            [&](const WorkspaceCameraRequest&) { receiveCameraFrame("workspace.camera.request"); },
            [&](const WorkspaceCameraDecision&) { receiveCameraFrame("workspace.camera.decision"); },
            [&](const WorkspaceCameraState&) { receiveCameraFrame("workspace.camera.state"); },
            [&](const WorkspaceCameraCommand&) { receiveCameraFrame("workspace.camera.command"); },
            [&](const IpadUnifiedViewerLifecycleFrame& lifecycle) {
                receiveViewerLifecycle(lifecycle, connection);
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
        // The very bytes that came: every field unchanged.
        connection->sendPayload(payload);
        return;
    }
    throw MacUnifiedWorkspaceWireError::stale(std::string(heartbeatText));
}

void MacUnifiedWorkspaceService::rejectFrame(const std::exception& error, const std::string& frameType,
                                             const ConnectionPointer& connection, const Bytes& payload) {
    bool pending = false;
    bool active = false;
    // A late frame of a file operation that just finished costs nothing.
    if (connection == activeConnection()) {
        try {
            const auto frame = MacUnifiedWorkspaceWireValidator::decode(payload, coordinator_->current());
            if (const auto* feature = std::get_if<MacUnifiedFeatureFrame>(&frame);
                feature && absorbRetiredFileFrame(*feature)) {
                return;
            }
        } catch (const std::exception&) {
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

    recordDiagnostic("workspace", "frame", "rejected", "WARN", std::nullopt, {{"frame_type", frameType}},
                     &error);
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
    emitNotice(MacUnifiedWorkspaceNoticeKind::of(
        MacUnifiedWorkspaceNoticeKind::Case::rejectedForeignWorkspaceMessage));
}

// ---------------------------------------------------------------------------
// Camera handlers. Until they are built their frames are refused like any
// other frame this machine cannot act on.

// receiveFeatureCore: the feature dispatch (MacUnifiedWorkspaceService+FeatureDispatch.cpp).

void MacUnifiedWorkspaceService::receiveCameraFrame(std::string_view) {
    throw MacUnifiedWorkspaceWireError::malformed(
        std::string(MacUnifiedWorkspaceWireValidator::unsupportedTypeText));
}

// receiveViewerLifecycle: MacUnifiedWorkspaceService+ViewerLifecycle.cpp.

} // namespace quandrel
