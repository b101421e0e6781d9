#pragma once

// Pointer control's place on the home (registered in MacAppFeatureList.hpp): its
// room, reached as the home's `control()`, and the home's slots it fills: the
// client page's and the full-screen viewer's control button, the viewer's chip,
// the strip's control fact, the press of the button and the pointer on the
// picture. Main queue only.

#include "QuandrelMacApp/Model/Control/MacAppControlOperations.hpp"
#include "QuandrelMacApp/ViewModels/Home/Control/MacHomeControlRoom.hpp"
#include "QuandrelMacApp/ViewModels/Home/Workspace/MacHomeFeatureSlots.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel {

class MacHomeControlPlace {
public:
    using Inputs = MacHomeWorkspaceInputs;
    static constexpr std::string_view feature = "control";

    MacHomeControlRoom& control() { return control_; }
    const MacHomeControlRoom& control() const { return control_; }

    // The strip's control fact: the room's title, or unavailable, but a share that
    // waits for the peer's request reads on the host as it reads on the peer.
    static std::string controlFactText(const Inputs& workspace);

    // ---- Slots ----
    void connect(std::shared_ptr<MacAppControlOperations> operations) {
        control_.setOperations(std::move(operations));
    }
    static void clientPage(MacClientWorkspacePage& page, const Inputs& inputs);
    static void fullscreenViewer(MacClientFullscreenViewer& viewer, const Inputs& inputs);
    void stripFacts(std::vector<MacHomeStripFact>& facts, const Inputs& inputs) const;
    static void workspaceTexts(std::vector<MacHomeNamedText>& texts, const Inputs& inputs);
    // "press": the button as the page reads now.
    bool press(std::string_view action, const Inputs& inputs);
    void picturePointer(const MacHomePicturePointer& pointer, const Inputs& inputs);

private:
    MacHomeControlRoom control_;
};

} // namespace quandrel
