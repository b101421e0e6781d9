// The workspace service's publication: the newest workspace state once per
// version, the snapshots of the features, the screen and the viewer, notices, and
// the service's availability; every handler called with the service's lock released.

#include "Workspace/Connectivity/Publication/WorkspacePublisher.hpp"

#include <utility>
#include <vector>

namespace quandrel {

void WorkspacePublisher::setHandlersLocked(SnapshotHandler onSnapshot, NoticeHandler onNotice,
                                                     ScreenHandler onScreen, ViewerHandler onViewer,
                                                     FeatureHandler onFeatures,
                                                     VerifiedTransferHandler onVerifiedTransfer,
                                                     AvailabilityHandler onAvailability) {
    snapshotHandler_ = std::move(onSnapshot);
    noticeHandler_ = std::move(onNotice);
    screenHandler_ = std::move(onScreen);
    viewerHandler_ = std::move(onViewer);
    featureHandler_ = std::move(onFeatures);
    verifiedTransferHandler_ = std::move(onVerifiedTransfer);
    availabilityHandler_ = std::move(onAvailability);
}

ServiceAvailability WorkspacePublisher::availability() const {
    std::lock_guard guard(host_.serviceLock());
    return availability_;
}

void WorkspacePublisher::setAvailability(ServiceAvailability availability) {
    AvailabilityHandler handler;
    {
        std::lock_guard guard(host_.serviceLock());
        if (availability_ == availability) {
            return;
        }
        availability_ = availability;
        handler = availabilityHandler_;
    }
    host_.recordDiagnostic("service", "availability", toString(availability), "INFO");
    if (handler) {
        handler(availability);
    }
}

void WorkspacePublisher::emitSnapshot() {
    workspacePublication_.publish([this] { publishNewestWorkspaceState(); });
}

void WorkspacePublisher::publishNewestWorkspaceState() {
    auto snapshot = host_.coordinator().current();
    for (;;) {
        {
            std::lock_guard guard(host_.serviceLock());
            if (lastPublishedWorkspaceVersion_ && snapshot.stateVersion <= *lastPublishedWorkspaceVersion_) {
                return; // acted on already
            }
        }
        if (readHook_) {
            readHook_(snapshot);
        }
        // A state that changed since it was read is not acted on: the newest is (its
        // version read in place, the snapshot copied only when it moved on).
        const auto newestVersion = host_.coordinator().inspect(
            [](const DesktopWorkspaceSnapshot& newest) { return newest.stateVersion; });
        if (newestVersion == snapshot.stateVersion) {
            break;
        }
        snapshot = host_.coordinator().current();
    }
    {
        std::lock_guard guard(host_.serviceLock());
        lastPublishedWorkspaceVersion_ = snapshot.stateVersion;
    }
    const auto result = snapshot.status == DesktopWorkspaceStatus::idle ? toString(snapshot.lastOutcome)
                                                                           : toString(snapshot.localRole);
    host_.recordDiagnostic("workspace", toString(snapshot.status), result, "INFO");
    switch (snapshot.status) {
    case DesktopWorkspaceStatus::recovering: {
        publication_.stopFeaturesForWorkspaceState(true);
        break;
    }
    case DesktopWorkspaceStatus::active: {
        std::vector<std::string> peerCapabilities;
        {
            std::lock_guard guard(host_.serviceLock());
            peerCapabilities = publication_.beginActiveWorkspaceLocked();
        }
        host_.featureCoordinator().begin(snapshot, peerCapabilities);
        recordWorkspaceSession(snapshot);
        break;
    }
    default:
        publication_.stopFeaturesForWorkspaceState(false);
        break;
    }
    SnapshotHandler handler;
    {
        std::lock_guard guard(host_.serviceLock());
        handler = snapshotHandler_;
    }
    if (handler) {
        handler(snapshot);
    }
    emitFeatures();
}

// The feature, screen and viewer snapshots carry no version: each is read inside
// its own serial step, so the last one delivered is always the newest.
void WorkspacePublisher::emitFeatures() {
    featurePublication_.publish([this] {
        FeatureHandler handler;
        {
            std::lock_guard guard(host_.serviceLock());
            handler = featureHandler_;
        }
        if (handler) {
            handler(host_.featureCoordinator().snapshot());
        }
    });
}

void WorkspacePublisher::emitScreen() {
    screenPublication_.publish([this] {
        ScreenHandler handler;
        {
            std::lock_guard guard(host_.serviceLock());
            handler = screenHandler_;
        }
        if (handler) {
            handler(host_.screenCoordinator().snapshot());
        }
    });
}

void WorkspacePublisher::emitViewer() {
    viewerPublication_.publish([this] {
        ViewerHandler handler;
        {
            std::lock_guard guard(host_.serviceLock());
            handler = viewerHandler_;
        }
        if (handler) {
            handler(publication_.viewerCoordinator().snapshot());
        }
    });
}

void WorkspacePublisher::emitNotice(const WorkspaceNoticeKind& notice) {
    NoticeHandler handler;
    {
        std::lock_guard guard(host_.serviceLock());
        handler = noticeHandler_;
    }
    if (handler) {
        handler(notice);
    }
}

void WorkspacePublisher::recordWorkspaceSession(const DesktopWorkspaceSnapshot& snapshot) {
    if (snapshot.localRole != DesktopWorkspaceRole::host || !snapshot.requestID ||
        !snapshot.hostDeviceID || !snapshot.clientDeviceID || !snapshot.sessionID ||
        !snapshot.connectionInstanceID || !sessionHistory_) {
        return;
    }
    const auto at = host_.now();
    sessionHistory_->record({*snapshot.requestID, *snapshot.hostDeviceID, *snapshot.clientDeviceID,
                             *snapshot.sessionID, *snapshot.connectionInstanceID, at},
                            at);
}

} // namespace quandrel
