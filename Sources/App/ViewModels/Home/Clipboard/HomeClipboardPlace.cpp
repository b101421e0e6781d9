#include "App/ViewModels/Home/Clipboard/HomeClipboardPlace.hpp"

#include <optional>
#include <string>

namespace quandrel {

namespace {

HomeSlotValue clipboardSlotText(const std::optional<std::string>& value) {
    return value ? HomeSlotValue(*value) : HomeSlotValue();
}

HomeSlotValue clipboardSlotButton(const TaskPanelButton& button) {
    return HomeSlotValue::Fields{{"action", std::string(toString(button.action))},
                                    {"title", button.title},
                                    {"role", button.role},
                                    {"identifier", button.identifier},
                                    {"enabled", button.enabled}};
}

HomeSlotValue clipboardSlotButton(const std::optional<TaskPanelButton>& value) {
    return value ? clipboardSlotButton(*value) : HomeSlotValue();
}

} // namespace

HomeSlotValue HomeClipboardPlace::panelsValue(const ClipboardPanels& panels) {
    return HomeSlotValue::Fields{{"sendHeading", panels.sendHeading},
                                    {"sendDetail", panels.sendDetail},
                                    {"kindText", clipboardSlotText(panels.kindText)},
                                    {"send", clipboardSlotButton(panels.send)},
                                    {"cancel", clipboardSlotButton(panels.cancel)},
                                    {"getHeading", panels.getHeading},
                                    {"getDetail", panels.getDetail},
                                    {"getUnavailable", clipboardSlotText(panels.getUnavailable)},
                                    {"get", clipboardSlotButton(panels.get)}};
}

void HomeClipboardPlace::taskPanels(std::vector<HomeNamedValue>& panels, const HomeTaskInputs& inputs) {
    built_ = HomeClipboardSection::clipboardPanels(inputs);
    panels.emplace_back("clipboard", panelsValue(built_));
}

bool HomeClipboardPlace::taskAction(TaskPanelAction action, const HomeTaskInputs& now) {
    switch (action) {
    case TaskPanelAction::clipboardSend:
    case TaskPanelAction::clipboardCancel:
    case TaskPanelAction::clipboardGet:
        clipboard_.performPanelAction(action, built_, now);
        return true;
    default:
        return false;
    }
}

void HomeClipboardPlace::sheet(FocusedSheet& sheet, const HomeSheetState& state) {
    if (sheet.kind == FocusedSheetKind::clipboardDecision) {
        sheet.clipboard = HomeClipboardSection::clipboardPreview(state.featureSnapshot.clipboard);
    }
}

bool HomeClipboardPlace::sheetAction(SheetAction action, const HomeSheetState& now) {
    if (action != SheetAction::clipboardAccept && action != SheetAction::clipboardDecline) {
        return false;
    }
    clipboard_.performDecision(action, now);
    return true;
}

} // namespace quandrel
