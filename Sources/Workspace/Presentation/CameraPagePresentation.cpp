#include "QuandrelMacUnified/Presentation/MacCameraPagePresentation.hpp"

namespace quandrel {

namespace {

bool isEnded(MacUnifiedCameraPhase phase) {
    return phase == MacUnifiedCameraPhase::stopped || phase == MacUnifiedCameraPhase::denied ||
           phase == MacUnifiedCameraPhase::failed;
}

} // namespace

void MacCameraPagePresentation::leaveOrEnterPage(const MacUnifiedCameraSnapshot& snapshot,
                                                 const std::optional<MacWorkspaceLease>& lease) {
    if (!lease || !isEnded(snapshot.phase)) {
        return;
    }
    dismissedResult = snapshot;
    dismissedLease = lease;
}

MacUnifiedCameraSnapshot
MacCameraPagePresentation::displayed(const MacUnifiedCameraSnapshot& snapshot,
                                     const std::optional<MacWorkspaceLease>& lease) const {
    if (isEnded(snapshot.phase) && lease && lease == dismissedLease && dismissedResult == snapshot) {
        return MacUnifiedCameraSnapshot::idle();
    }
    return snapshot;
}

} // namespace quandrel
