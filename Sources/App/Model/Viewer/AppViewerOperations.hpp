#pragma once

// The operations for viewing the peer's shared screen, as the home's viewer section
// reaches them: the viewer's port (AppViewerPort) implements them over the
// feature context, and the section holds it and calls it directly. Each does nothing
// without a service. On the model's executor.

namespace quandrel {

class AppViewerOperations {
public:
    virtual ~AppViewerOperations() = default;

    // Opens the viewer on the peer's current screen offer.
    virtual void openViewer() = 0;
    // The home went away while viewing as client: closes the viewer, the screen not stopped.
    virtual void closeViewerOnDisappearance() = 0;
    // Stops the shared screen this computer views; no expected owner or offer.
    virtual void stopViewedScreen() = 0;
};

} // namespace quandrel
