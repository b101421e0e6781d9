#pragma once

// The camera feature's rule book: builds this Mac's own camera request and checks
// that a received camera frame belongs to the exact workspace and operation it
// names. Stateless and pure; any thread.

#include "Platform/Core/Error.hpp"
#include "Core/Camera/WorkspaceCameraFrames.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// Reads as its case name ("staleOwner").
class CameraControlError : public Error {
public:
    enum class Case { inactiveWorkspace, wrongRole, missingCapability, screenOwnsMedia, operationAlreadyOwned, staleOwner };

    Case kind;

    static CameraControlError inactiveWorkspace() { return CameraControlError(Case::inactiveWorkspace); }
    static CameraControlError wrongRole() { return CameraControlError(Case::wrongRole); }
    static CameraControlError missingCapability() { return CameraControlError(Case::missingCapability); }
    static CameraControlError screenOwnsMedia() { return CameraControlError(Case::screenOwnsMedia); }
    static CameraControlError operationAlreadyOwned() {
        return CameraControlError(Case::operationAlreadyOwned);
    }
    static CameraControlError staleOwner() { return CameraControlError(Case::staleOwner); }

    bool operator==(const CameraControlError& other) const { return kind == other.kind; }
    std::int64_t diagnosticCode() const noexcept override { return static_cast<std::int64_t>(kind); }

private:
    explicit CameraControlError(Case c);
};

std::string_view toString(CameraControlError::Case kind);

namespace CameraControl {

// This Mac's request to send its own camera to the workspace's host. Throws
// CameraControlError, or the contract's CameraProtocolError.
WorkspaceCameraRequest makeRequest(const DesktopWorkspaceSnapshot& workspace,
                                   const std::vector<std::string>& clientCapabilities, bool screenIsStopped,
                                   std::string_view operationID, std::int64_t width, std::int64_t height,
                                   std::int64_t targetFPS, std::int64_t requestedAtNs);

// The request names this workspace (the operation id is not looked at).
void validateOwner(const WorkspaceCameraRequest& request, const DesktopWorkspaceSnapshot& workspace);

// validateOwner, then a camera path both ends can use.
void validate(const WorkspaceCameraRequest& request, const DesktopWorkspaceSnapshot& workspace,
              const std::vector<std::string>& clientCapabilities, const std::vector<std::string>& hostCapabilities);

void validate(const WorkspaceCameraDecision& decision, const WorkspaceCameraRequest& request);

// The stream id is compared only for "starting", "active" and "paused".
void validate(const WorkspaceCameraState& state, const WorkspaceCameraRequest& request,
              const std::optional<std::string>& streamID);

void validate(const WorkspaceCameraCommand& command, const WorkspaceCameraRequest& request,
              std::string_view streamID);

} // namespace CameraControl

} // namespace quandrel
