#pragma once

// What the camera room asks of the service beyond the basics
// (WorkspaceRoomHost): both sides' capabilities, advertising receiver
// readiness, and ending the workspace. The service implements it.

#include "Workspace/Camera/CameraReceiverReadiness.hpp"

#include <string>
#include <vector>

namespace quandrel {

class CameraRoomHost {
public:
    // Under serviceLock(): the capabilities the peer announced, and those this
    // host advertises.
    virtual std::vector<std::string> peerCapabilitiesLocked() const = 0;
    virtual std::vector<std::string> hostCapabilitiesLocked() const = 0;
    // Under serviceLock(): the host capabilities and the listener's endpoint
    // follow new receiver readiness.
    virtual void advertiseCameraReadinessLocked(const CameraReceiverReadiness& readiness) = 0;
    // Ends the active or recovering workspace as the user's End does (the end of a
    // retained broadcast, a closed direct window of one). Takes its locks itself.
    virtual void endCurrentWorkspace() = 0;

protected:
    ~CameraRoomHost() = default;
};

} // namespace quandrel
