#pragma once

// The host's screen share's model port (registered in MacAppFeatureList.hpp): what the
// share card's buttons and mode choices do, over the feature context's `hostScreen`.
// The model keeps the share's start, stop and window return, because the tray, the
// settings and the camera reach them too; the port holds it weakly, so every call does
// nothing (the phase reads idle) once the model is gone. On the model's executor.

#include "QuandrelMacApp/Model/Features/MacAppFeatureContext.hpp"
#include "QuandrelMacApp/Model/Screen/MacAppScreenOperations.hpp"

namespace quandrel {

class MacAppScreenPort final : public MacAppScreenOperations {
public:
    explicit MacAppScreenPort(MacAppFeatureContext context);

    void startScreenShare() override;
    void stopScreenShare() override;
    void cancelScreenStart(const MacUnifiedScreenOfferFrame& offer) override;
    void previewWindowReturn() override;
    MacUnifiedWindowReturnPhase windowReturnPhase() const override;
    void openDisplayArrangementSettings() override;
    void setScreenMode(MacUnifiedScreenMode mode) override;

private:
    MacAppHostScreenFacilities screen_;
};

} // namespace quandrel
