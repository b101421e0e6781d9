#pragma once

// Viewing the peer's screen, the viewer's place on the home (registered in
// AppFeatureList.hpp): its section, reached as the home's `viewer()`, and the home's
// slots it fills: the client page's heading, badge, canvas and buttons, the
// full-screen viewer's picture and chips, the presses of its buttons, and the
// reactions that open the viewer on a new offer and close it while the home is
// away. Main queue only.

#include "App/Model/Viewer/AppViewerOperations.hpp"
#include "App/ViewModels/Home/Viewer/HomeViewerSection.hpp"
#include "App/ViewModels/Home/Workspace/HomeFeatureSlots.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quandrel {

class HomeViewerPlace {
public:
    using Inputs = HomeWorkspaceInputs;
    static constexpr std::string_view feature = "viewer";

    HomeViewerSection& viewer() { return viewer_; }
    const HomeViewerSection& viewer() const { return viewer_; }

    // ---- Slots ----
    void connect(std::shared_ptr<AppViewerOperations> operations) {
        viewer_.setOperations(std::move(operations));
    }
    static void clientPage(ClientWorkspacePage& page, const Inputs& inputs);
    static void fullscreenViewer(ClientFullscreenViewer& viewer, const Inputs& inputs);
    // "reopen": the viewer opened again while the picture is not drawn and the
    // screen can show it; "stop": the viewed screen stopped while it can be. Read now.
    bool press(std::string_view action, const Inputs& inputs);
    // A new offer opens the viewer once, as client of an active workspace; the home
    // going away closes it, and its coming back opens it again.
    bool react(const HomeReaction& reaction, const Inputs& inputs);

private:
    HomeViewerSection viewer_;
    // The offer the last read saw.
    std::optional<std::string> seenScreenOperationID_;
};

} // namespace quandrel
