// The requesting side of a workspace, and the workspace operations the views
// reach the service through.

#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

std::optional<RequestOutcomePresentation>
MacUnifiedAppModel::requestOutcomePresentation(MacWorkspaceOutcome outcome,
                                               const std::optional<MacWorkspacePeer>& peer) {
    std::optional<std::string> peerDeviceID;
    if (peer) {
        peerDeviceID = peer->deviceID();
    }
    using O = MacWorkspaceOutcome;
    switch (outcome) {
    case O::none:
    case O::cancelled:
    case O::ended:
        return std::nullopt;
    case O::denied:
        return RequestOutcomePresentation{MacStrings::outcomeDeniedStatus(), MacStrings::outcomeDeniedTitle(),
                                          MacStrings::outcomeDeniedDetail(), peerDeviceID};
    case O::busy:
        return RequestOutcomePresentation{MacStrings::outcomeBusyStatus(), MacStrings::outcomeBusyTitle(),
                                          MacStrings::outcomeBusyDetail(), peerDeviceID};
    case O::expired:
        return RequestOutcomePresentation{MacStrings::outcomeExpiredStatus(), MacStrings::outcomeExpiredTitle(),
                                          MacStrings::outcomeExpiredDetail(), peerDeviceID};
    case O::failed:
        return RequestOutcomePresentation{MacStrings::outcomeFailedStatus(), MacStrings::outcomeFailedTitle(),
                                          MacStrings::outcomeFailedDetail(), peerDeviceID};
    case O::identityChanged:
        return RequestOutcomePresentation{MacStrings::outcomeIdentityChangedStatus(),
                                          MacStrings::outcomeIdentityChangedTitle(),
                                          MacStrings::outcomeIdentityChangedDetail(), peerDeviceID};
    }
    return std::nullopt;
}

void MacUnifiedAppModel::allowIncomingRequest() {
    const auto approval = backgroundPresentation().approval;
    if (approval && approval->kind == MacBackgroundApprovalKind::workspace) {
        decideBackgroundApproval(*approval, true);
    }
}

void MacUnifiedAppModel::denyIncomingRequest() {
    const auto approval = backgroundPresentation().approval;
    if (approval && approval->kind == MacBackgroundApprovalKind::workspace) {
        decideBackgroundApproval(*approval, false);
    }
}

void MacUnifiedAppModel::confirmPairingAsClient() {
    const auto service = on(workspaceService_);
    apply(service ? std::optional(service->confirmPairingAsClient()) : std::nullopt);
}

void MacUnifiedAppModel::cancelCurrentRequest() {
    const auto service = on(workspaceService_);
    apply(service ? std::optional(service->cancelCurrentRequest()) : std::nullopt);
}

void MacUnifiedAppModel::endWorkspace() {
    const auto service = on(workspaceService_);
    // The presentation update reads the flag: a local end shows no end card.
    localWorkspaceEndInProgress_ = true;
    try {
        apply(service ? std::optional(service->endWorkspace()) : std::nullopt);
    } catch (...) {
        localWorkspaceEndInProgress_ = false;
        throw;
    }
    localWorkspaceEndInProgress_ = false;
}

} // namespace quandrel
