#pragma once

// Viewing the peer's shared screen, the model's port (registered in
// AppFeatureList.hpp): opening the viewer on the peer's offer, closing it as the
// home goes away and stopping the viewed screen, over the workspace service of the
// feature context. The viewer's snapshot a call returns is published at once; a
// refused open becomes the model's notice. On the model's executor.

#include "App/Model/Features/AppFeatureContext.hpp"
#include "App/Model/Viewer/AppViewerOperations.hpp"

#include <optional>
#include <string>

namespace quandrel {

class AppViewerPort final : public AppViewerOperations {
public:
    explicit AppViewerPort(AppFeatureContext context);

    void openViewer() override;
    void closeViewerOnDisappearance() override;
    void stopViewedScreen() override;

    // The notice of an open the service refused; none when it applied.
    static std::optional<std::string> rejectionText(ViewerTransitionCode code);

private:
    void checkExecutor() const;
    void publish(const ViewerSnapshot& snapshot) const;

    AppFeatureContext context_;
};

} // namespace quandrel
