#pragma once

// The application model's camera operations as the windows reach them: the model
// implements them, and the home's camera section holds the model through this port
// and calls it directly. Each looks for the service at the moment it runs and does
// nothing without one. On the model's executor.

#include "Workspace/Presentation/BackgroundPresentation.hpp"

#include <optional>

namespace quandrel {

class AppCameraOperations {
public:
    virtual ~AppCameraOperations() = default;

    // ---- The peer's camera arriving here ----
    // Answers the camera approval the continuation's row was built with.
    virtual void decideCameraApproval(const BackgroundApprovalPresentation& approval, bool allowed) = 0;
    virtual void resumeCamera() = 0;
    virtual void pauseCamera() = 0;
    // None: whatever camera operation is current.
    virtual void stopCamera(const std::optional<BackgroundExactOwner>& expectedOwner) = 0;
    virtual void openCameraViewer() = 0;
    // Asks the camera extension's manager for its state again; nothing without one.
    virtual void refreshCameraExtension() = 0;

    // ---- This computer's camera offered to the host ----
    // A refusal is a notice.
    virtual void shareOwnCamera() = 0;
};

} // namespace quandrel
