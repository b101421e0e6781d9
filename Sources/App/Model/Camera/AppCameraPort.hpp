#pragma once

// The camera's model port (registered in AppFeatureList.hpp): the peer's camera
// arriving here (the picture shown, pause, resume, stop, the approval's answer, the
// extension asked again) and this computer's camera offered to the host, over the
// workspace service of the feature context. Each refusal is one notice. On the
// model's executor.

#include "App/Model/Camera/AppCameraOperations.hpp"
#include "App/Model/Features/AppFeatureContext.hpp"

#include <optional>
#include <string>
#include <utility>

namespace quandrel {

class AppCameraPort final : public AppCameraOperations {
public:
    explicit AppCameraPort(AppFeatureContext context) : context_(std::move(context)) {}

    void decideCameraApproval(const BackgroundApprovalPresentation& approval, bool allowed) override;
    void resumeCamera() override;
    void pauseCamera() override;
    void stopCamera(const std::optional<BackgroundExactOwner>& expectedOwner) override;
    // The casting window in direct output, else a camera viewer application; only
    // while the camera is active.
    void openCameraViewer() override;
    void refreshCameraExtension() override;
    // At 1280 x 720, 30 frames a second.
    void shareOwnCamera() override;

private:
    void checkExecutor() const;
    void notice(std::string text) const;

    AppFeatureContext context_;
};

} // namespace quandrel
