#pragma once

// The clipboard's place on the home (registered in MacAppFeatureList.hpp): its room,
// reached as the home's `clipboard()`, and the home's slots it fills: the task
// page's clipboard panels (kept as built, so a control does only what was drawn),
// their controls, the decision sheet's preview of an offer and the sheet's Copy and
// Decline. Main queue only.

#include "QuandrelMacApp/Model/Clipboard/MacAppClipboardOperations.hpp"
#include "QuandrelMacApp/ViewModels/Home/Clipboard/MacHomeClipboardRoom.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacHomeSheetValues.hpp"
#include "QuandrelMacApp/ViewModels/Home/Tasks/MacHomeTaskValues.hpp"
#include "QuandrelMacApp/ViewModels/Home/Workspace/MacHomeFeatureSlots.hpp"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel {

class MacHomeClipboardPlace {
public:
    static constexpr std::string_view feature = "clipboard";

    MacHomeClipboardRoom& clipboard() { return clipboard_; }
    const MacHomeClipboardRoom& clipboard() const { return clipboard_; }

    // The panels as the task page's "clipboard" value reads them.
    static MacHomeSlotValue panelsValue(const MacClipboardPanels& panels);

    // ---- Slots ----
    void connect(std::shared_ptr<MacAppClipboardOperations> operations) {
        clipboard_.setOperations(std::move(operations));
    }
    void taskPanels(std::vector<MacHomeNamedValue>& panels, const MacHomeTaskInputs& inputs);
    bool taskAction(MacTaskPanelAction action, const MacHomeTaskInputs& now);
    static void sheet(MacFocusedSheet& sheet, const MacHomeSheetState& state);
    bool sheetAction(MacSheetAction action, const MacHomeSheetState& now);

private:
    MacHomeClipboardRoom clipboard_;
    MacClipboardPanels built_;
};

} // namespace quandrel
