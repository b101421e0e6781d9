#include "Workspace/Presentation/CameraPagePresentation.hpp"

namespace quandrel {

namespace {

bool isEnded(CameraPhase phase) {
    return phase == CameraPhase::stopped || phase == CameraPhase::denied ||
           phase == CameraPhase::failed;
}

} // namespace

void CameraPagePresentation::leaveOrEnterPage(const CameraSnapshot& snapshot,
                                                 const std::optional<WorkspaceLease>& lease) {
    if (!lease || !isEnded(snapshot.phase)) {
        return;
    }
    dismissedResult = snapshot;
    dismissedLease = lease;
}

CameraSnapshot
CameraPagePresentation::displayed(const CameraSnapshot& snapshot,
                                     const std::optional<WorkspaceLease>& lease) const {
    if (isEnded(snapshot.phase) && lease && lease == dismissedLease && dismissedResult == snapshot) {
        return CameraSnapshot::idle();
    }
    return snapshot;
}

} // namespace quandrel
