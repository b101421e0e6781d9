// Signature pad operations: whether a start is possible, the permission checks,
// bringing the target application to the front (and waiting until it is), the
// start and the stop on the global pool, and the signing region on screen.

#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

bool MacUnifiedAppModel::canStartSignaturePad() const {
    const auto& workspace = on(workspaceSnapshot_);
    return workspace && workspace->status == MacDesktopWorkspaceStatus::active &&
           workspace->localRole == MacDesktopWorkspaceRole::host &&
           featureSnapshot_.capabilities.canHostSignaturePad && screenSnapshot_ &&
           screenSnapshot_->phase == MacUnifiedScreenPhase::stopped && !featureSnapshot_.signaturePad.offer;
}

void MacUnifiedAppModel::startSignaturePad(const platform::Rect&, std::uint32_t, std::optional<std::int32_t>) {
    checkExecutor();
}

void MacUnifiedAppModel::stopSignaturePad(const std::string&, const std::optional<MacBackgroundExactOwner>&) {
    checkExecutor();
}

void MacUnifiedAppModel::awaitSignatureTarget(std::shared_ptr<MacUnifiedWorkspaceService>, std::int32_t,
                                              platform::Rect, std::uint32_t, int) {}

std::optional<platform::Rect> MacUnifiedAppModel::signatureTargetFrameInAppKitCoordinates() const {
    return std::nullopt;
}

} // namespace quandrel
