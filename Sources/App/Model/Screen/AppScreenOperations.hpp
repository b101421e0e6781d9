#pragma once

// The application model's screen-share operations as the host's share card
// reaches them: the model implements them, and the home's screen section holds the
// model through this port and calls it directly. Each looks for the service at the
// moment it runs and does nothing without one. On the model's executor.

#include "Workspace/Screen/ScreenWire.hpp"
#include "Workspace/Screen/WindowReturn.hpp"

namespace quandrel {

class AppScreenOperations {
public:
    virtual ~AppScreenOperations() = default;

    // Shares this computer's screen; no expected workspace owner.
    virtual void startScreenShare() = 0;
    // Stops the share; no expected owner or offer.
    virtual void stopScreenShare() = 0;
    // Stops only the share whose offer this is.
    virtual void cancelScreenStart(const ScreenOfferFrame& offer) = 0;
    // Asks which windows would come back from the extended screen; the
    // confirmation opens when the preview ends confirming.
    virtual void previewWindowReturn() = 0;
    // The window return's phase as it is now.
    virtual WindowReturnPhase windowReturnPhase() const = 0;
    virtual void openDisplayArrangementSettings() = 0;
    // Writes the share mode setting (as its two-way binding does).
    virtual void setScreenMode(ScreenMode mode) = 0;
};

} // namespace quandrel
