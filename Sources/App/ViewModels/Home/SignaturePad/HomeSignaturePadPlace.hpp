#pragma once

// The signature pad's place on the home (registered in MacAppFeatureList.hpp): its
// room, reached as the home's `signaturePad()`, and the home's slots it fills: the
// task page's signature panels (kept as built, so a press does only what was drawn)
// and their one button. Main queue only.

#include "QuandrelMacApp/Model/SignaturePad/MacAppSignaturePadOperations.hpp"
#include "QuandrelMacApp/ViewModels/Home/SignaturePad/MacHomeSignaturePadRoom.hpp"
#include "QuandrelMacApp/ViewModels/Home/Workspace/MacHomeFeatureSlots.hpp"
#include "QuandrelMacApp/ViewModels/Home/Workspace/MacHomeWorkspaceInputs.hpp"

#include <memory>
#include <string_view>
#include <vector>

namespace quandrel {

class MacHomeSignaturePadPlace {
public:
    static constexpr std::string_view feature = "signature";

    MacHomeSignaturePadRoom& signaturePad() { return signaturePad_; }
    const MacHomeSignaturePadRoom& signaturePad() const { return signaturePad_; }

    // The panels as the task page's "signature" value reads them.
    static MacHomeSlotValue panelsValue(const MacSignaturePanels& panels);

    // ---- Slots ----
    void connect(std::shared_ptr<MacAppSignaturePadOperations> operations);
    void workspacePanels(std::vector<MacHomeNamedValue>& panels, const MacHomeWorkspaceInputs& inputs);
    // The button as last drawn ("start", "stop", "retryStop"); true when the action is one.
    bool press(std::string_view action, const MacHomeWorkspaceInputs& inputs);

private:
    MacHomeSignaturePadRoom signaturePad_;
    std::shared_ptr<MacAppSignaturePadOperations> operations_;
    MacSignaturePanels built_;
};

} // namespace quandrel
