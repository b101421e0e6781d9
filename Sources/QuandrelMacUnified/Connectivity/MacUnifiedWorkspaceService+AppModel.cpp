// What the application model reads of the service besides its coordinators.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include <algorithm>

namespace quandrel {

namespace {
bool containsWord(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}
} // namespace

bool MacUnifiedWorkspaceService::isRetainingScreenBroadcast() const {
    std::lock_guard guard(lock_);
    return retainedScreenBroadcast_.has_value();
}

bool MacUnifiedWorkspaceService::didEndRetainedScreenBroadcastForRecovery() const {
    std::lock_guard guard(lock_);
    return retainedScreenBroadcastEndedForRecovery_;
}

bool MacUnifiedWorkspaceService::cameraSupportsDirectSource() const {
    std::lock_guard guard(lock_);
    return containsWord(pendingPeerCapabilities_, ProtocolConstants::Capabilities::cameraDirectSource);
}

bool MacUnifiedWorkspaceService::cameraCanPublishVirtual() const {
    std::lock_guard guard(lock_);
    return cameraReceiverReadiness_.isReady() && cameraSinkPublisher_ != nullptr &&
           containsWord(hostCapabilities_, ProtocolConstants::Capabilities::cameraVirtualReceive);
}

void MacUnifiedWorkspaceService::updateCameraReceiverReadiness(
    const MacUnifiedCameraReceiverReadiness& readiness) {
    // The capabilities a peer was admitted with stay as they were for its workspace.
    if (coordinator_->current().status == MacDesktopWorkspaceStatus::active) {
        return;
    }
    std::lock_guard guard(lock_);
    cameraReceiverReadiness_ = readiness;
    hostCapabilities_ = MacUnifiedDiscoveryContract::hostCapabilities(cameraReceiverReadiness_,
                                                                      secureChannel_.advertisesCapability());
}

MacUnifiedCameraReceiverReadiness MacUnifiedWorkspaceService::cameraReceiverReadiness() const {
    std::lock_guard guard(lock_);
    return cameraReceiverReadiness_;
}

} // namespace quandrel
