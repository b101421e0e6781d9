#pragma once

// The home's viewer section: the client's view of the peer's shared screen (the
// inline canvas, its badge and placeholder texts, the full-screen viewer's chips
// and controls) and the viewer's operations (open, close on leaving, stop the
// viewed screen), which go straight to the model's viewer port. Its place
// (HomeViewerPlace) hands them to the home's slots. Main queue only.

#include "App/Model/Viewer/AppViewerOperations.hpp"
#include "App/ViewModels/Home/Workspace/ClientWorkspaceValues.hpp"
#include "App/ViewModels/Home/Workspace/HomeWorkspaceInputs.hpp"

#include <memory>
#include <string>

namespace quandrel {

class HomeViewerSection {
public:
    using Inputs = HomeWorkspaceInputs;

    // The model's viewer port; none: the operations do nothing.
    void setOperations(std::shared_ptr<AppViewerOperations> operations) {
        operations_ = std::move(operations);
    }

    static bool clientViewerIsRendering(const Inputs& inputs);
    static double clientViewerAspectRatio(const Inputs& inputs);
    static bool clientScreenCanOpenViewer(const Inputs& inputs);
    static bool canStopClientScreen(const Inputs& inputs);
    static std::string clientViewerBadgeTitle(const Inputs& inputs);
    static std::string clientViewerWaitingTitle(const Inputs& inputs);
    static std::string clientViewerWaitingDetail(const Inputs& inputs);
    // The peer's name (display form), or "the other device".
    static std::string viewerPeerName(const Inputs& inputs);
    static ClientViewerCanvas clientViewerCanvas(const Inputs& inputs);
    // The full-screen viewer's picture, chips and texts; the other features' chips and
    // buttons are theirs.
    static void fillFullscreenViewer(ClientFullscreenViewer& viewer, const Inputs& inputs);

    void openViewer() const;
    // Closes the viewer as the home goes away; the screen is not stopped.
    void closeViewer() const;
    // The client page's Stop screen, only while the screen can be stopped `now`.
    // True when it asked the model.
    bool stopScreen(const Inputs& now) const;

private:
    std::shared_ptr<AppViewerOperations> operations_;
};

} // namespace quandrel
