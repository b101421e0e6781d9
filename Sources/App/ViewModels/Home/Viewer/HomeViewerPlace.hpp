#pragma once

// Viewing the peer's screen, the viewer's place on the home (registered in
// MacAppFeatureList.hpp): its room, reached as the home's `viewer()`, and the home's
// slots it fills: the client page's heading, badge, canvas and buttons, the
// full-screen viewer's picture and chips, the presses of its buttons, and the
// reactions that open the viewer on a new offer and close it while the home is
// away. Main queue only.

#include "QuandrelMacApp/Model/Viewer/MacAppViewerOperations.hpp"
#include "QuandrelMacApp/ViewModels/Home/Viewer/MacHomeViewerRoom.hpp"
#include "QuandrelMacApp/ViewModels/Home/Workspace/MacHomeFeatureSlots.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quandrel {

class MacHomeViewerPlace {
public:
    using Inputs = MacHomeWorkspaceInputs;
    static constexpr std::string_view feature = "viewer";

    MacHomeViewerRoom& viewer() { return viewer_; }
    const MacHomeViewerRoom& viewer() const { return viewer_; }

    // ---- Slots ----
    void connect(std::shared_ptr<MacAppViewerOperations> operations) {
        viewer_.setOperations(std::move(operations));
    }
    static void clientPage(MacClientWorkspacePage& page, const Inputs& inputs);
    static void fullscreenViewer(MacClientFullscreenViewer& viewer, const Inputs& inputs);
    // "reopen": the viewer opened again while the picture is not drawn and the
    // screen can show it; "stop": the viewed screen stopped while it can be. Read now.
    bool press(std::string_view action, const Inputs& inputs);
    // A new offer opens the viewer once, as client of an active workspace; the home
    // going away closes it, and its coming back opens it again.
    bool react(const MacHomeReaction& reaction, const Inputs& inputs);

private:
    MacHomeViewerRoom viewer_;
    // The offer the last read saw.
    std::optional<std::string> seenScreenOperationID_;
};

} // namespace quandrel
