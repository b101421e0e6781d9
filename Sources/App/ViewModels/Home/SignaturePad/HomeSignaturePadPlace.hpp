#pragma once

// The signature pad's place on the home (registered in AppFeatureList.hpp): its
// section, reached as the home's `signaturePad()`, and the home's slots it fills: the
// task page's signature panels (kept as built, so a press does only what was drawn)
// and their one button. Main queue only.

#include "App/Model/SignaturePad/AppSignaturePadOperations.hpp"
#include "App/ViewModels/Home/SignaturePad/HomeSignaturePadSection.hpp"
#include "App/ViewModels/Home/Workspace/HomeFeatureSlots.hpp"
#include "App/ViewModels/Home/Workspace/HomeWorkspaceInputs.hpp"

#include <memory>
#include <string_view>
#include <vector>

namespace quandrel {

class HomeSignaturePadPlace {
public:
    static constexpr std::string_view feature = "signature";

    HomeSignaturePadSection& signaturePad() { return signaturePad_; }
    const HomeSignaturePadSection& signaturePad() const { return signaturePad_; }

    // The panels as the task page's "signature" value reads them.
    static HomeSlotValue panelsValue(const SignaturePanels& panels);

    // ---- Slots ----
    void connect(std::shared_ptr<AppSignaturePadOperations> operations);
    void workspacePanels(std::vector<HomeNamedValue>& panels, const HomeWorkspaceInputs& inputs);
    // The button as last drawn ("start", "stop", "retryStop"); true when the action is one.
    bool press(std::string_view action, const HomeWorkspaceInputs& inputs);

private:
    HomeSignaturePadSection signaturePad_;
    std::shared_ptr<AppSignaturePadOperations> operations_;
    SignaturePanels built_;
};

} // namespace quandrel
