#pragma once

// The host's screen share's model port (registered in AppFeatureList.hpp): what the
// share card's buttons and mode choices do, over the feature context's `hostScreen`.
// The model keeps the share's start, stop and window return, because the tray, the
// settings and the camera reach them too; the port holds it weakly, so every call does
// nothing (the phase reads idle) once the model is gone. On the model's executor.

#include "App/Model/Features/AppFeatureContext.hpp"
#include "App/Model/Screen/AppScreenOperations.hpp"

namespace quandrel {

class AppScreenPort final : public AppScreenOperations {
public:
    explicit AppScreenPort(AppFeatureContext context);

    void startScreenShare() override;
    void stopScreenShare() override;
    void cancelScreenStart(const ScreenOfferFrame& offer) override;
    void previewWindowReturn() override;
    WindowReturnPhase windowReturnPhase() const override;
    void openDisplayArrangementSettings() override;
    void setScreenMode(ScreenMode mode) override;

private:
    AppHostScreenFacilities screen_;
};

} // namespace quandrel
