#pragma once

// Pointer control's place on the home (registered in AppFeatureList.hpp): its
// section, reached as the home's `control()`, and the home's slots it fills: the
// client page's and the full-screen viewer's control button, the viewer's chip,
// the strip's control fact, the press of the button and the pointer on the
// picture. Main queue only.

#include "App/Model/Control/AppControlOperations.hpp"
#include "App/ViewModels/Home/Control/HomeControlSection.hpp"
#include "App/ViewModels/Home/Workspace/HomeFeatureSlots.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel {

class HomeControlPlace {
public:
    using Inputs = HomeWorkspaceInputs;
    static constexpr std::string_view feature = "control";

    HomeControlSection& control() { return control_; }
    const HomeControlSection& control() const { return control_; }

    // The strip's control fact: the section's title, or unavailable, but a share that
    // waits for the peer's request reads on the host as it reads on the peer.
    static std::string controlFactText(const Inputs& workspace);

    // ---- Slots ----
    void connect(std::shared_ptr<AppControlOperations> operations) {
        control_.setOperations(std::move(operations));
    }
    static void clientPage(ClientWorkspacePage& page, const Inputs& inputs);
    static void fullscreenViewer(ClientFullscreenViewer& viewer, const Inputs& inputs);
    void stripFacts(std::vector<HomeStripFact>& facts, const Inputs& inputs) const;
    static void workspaceTexts(std::vector<HomeNamedText>& texts, const Inputs& inputs);
    // "press": the button as the page reads now.
    bool press(std::string_view action, const Inputs& inputs);
    void picturePointer(const HomePicturePointer& pointer, const Inputs& inputs);

private:
    HomeControlSection control_;
};

} // namespace quandrel
