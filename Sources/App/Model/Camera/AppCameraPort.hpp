#pragma once

// The camera's model port (registered in MacAppFeatureList.hpp): the peer's camera
// arriving here (the picture shown, pause, resume, stop, the approval's answer, the
// extension asked again) and this computer's camera offered to the host, over the
// workspace service of the feature context. Each refusal is one notice. On the
// model's executor.

#include "QuandrelMacApp/Model/Camera/MacAppCameraOperations.hpp"
#include "QuandrelMacApp/Model/Features/MacAppFeatureContext.hpp"

#include <optional>
#include <string>
#include <utility>

namespace quandrel {

class MacAppCameraPort final : public MacAppCameraOperations {
public:
    explicit MacAppCameraPort(MacAppFeatureContext context) : context_(std::move(context)) {}

    void decideCameraApproval(const MacBackgroundApprovalPresentation& approval, bool allowed) override;
    void resumeCamera() override;
    void pauseCamera() override;
    void stopCamera(const std::optional<MacBackgroundExactOwner>& expectedOwner) override;
    // The casting window in direct output, else a camera viewer application; only
    // while the camera is active.
    void openCameraViewer() override;
    void refreshCameraExtension() override;
    // At 1280 x 720, 30 frames a second.
    void shareOwnCamera() override;

private:
    void checkExecutor() const;
    void notice(std::string text) const;

    MacAppFeatureContext context_;
};

} // namespace quandrel
