#pragma once

// The clipboard's place on the home (registered in AppFeatureList.hpp): its section,
// reached as the home's `clipboard()`, and the home's slots it fills: the task
// page's clipboard panels (kept as built, so a control does only what was drawn),
// their controls, the decision sheet's preview of an offer and the sheet's Copy and
// Decline. Main queue only.

#include "App/Model/Clipboard/AppClipboardOperations.hpp"
#include "App/ViewModels/Home/Clipboard/HomeClipboardSection.hpp"
#include "App/ViewModels/Home/HomeSheetValues.hpp"
#include "App/ViewModels/Home/Tasks/HomeTaskValues.hpp"
#include "App/ViewModels/Home/Workspace/HomeFeatureSlots.hpp"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel {

class HomeClipboardPlace {
public:
    static constexpr std::string_view feature = "clipboard";

    HomeClipboardSection& clipboard() { return clipboard_; }
    const HomeClipboardSection& clipboard() const { return clipboard_; }

    // The panels as the task page's "clipboard" value reads them.
    static HomeSlotValue panelsValue(const ClipboardPanels& panels);

    // ---- Slots ----
    void connect(std::shared_ptr<AppClipboardOperations> operations) {
        clipboard_.setOperations(std::move(operations));
    }
    void taskPanels(std::vector<HomeNamedValue>& panels, const HomeTaskInputs& inputs);
    bool taskAction(TaskPanelAction action, const HomeTaskInputs& now);
    static void sheet(FocusedSheet& sheet, const HomeSheetState& state);
    bool sheetAction(SheetAction action, const HomeSheetState& now);

private:
    HomeClipboardSection clipboard_;
    ClipboardPanels built_;
};

} // namespace quandrel
