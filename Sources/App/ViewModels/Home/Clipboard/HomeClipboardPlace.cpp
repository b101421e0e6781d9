#include "QuandrelMacApp/ViewModels/Home/Clipboard/MacHomeClipboardPlace.hpp"

#include <optional>
#include <string>

namespace quandrel {

namespace {

MacHomeSlotValue clipboardSlotText(const std::optional<std::string>& value) {
    return value ? MacHomeSlotValue(*value) : MacHomeSlotValue();
}

MacHomeSlotValue clipboardSlotButton(const MacTaskPanelButton& button) {
    return MacHomeSlotValue::Fields{{"action", std::string(toString(button.action))},
                                    {"title", button.title},
                                    {"role", button.role},
                                    {"identifier", button.identifier},
                                    {"enabled", button.enabled}};
}

MacHomeSlotValue clipboardSlotButton(const std::optional<MacTaskPanelButton>& value) {
    return value ? clipboardSlotButton(*value) : MacHomeSlotValue();
}

} // namespace

MacHomeSlotValue MacHomeClipboardPlace::panelsValue(const MacClipboardPanels& panels) {
    return MacHomeSlotValue::Fields{{"sendHeading", panels.sendHeading},
                                    {"sendDetail", panels.sendDetail},
                                    {"kindText", clipboardSlotText(panels.kindText)},
                                    {"send", clipboardSlotButton(panels.send)},
                                    {"cancel", clipboardSlotButton(panels.cancel)},
                                    {"getHeading", panels.getHeading},
                                    {"getDetail", panels.getDetail},
                                    {"getUnavailable", clipboardSlotText(panels.getUnavailable)},
                                    {"get", clipboardSlotButton(panels.get)}};
}

void MacHomeClipboardPlace::taskPanels(std::vector<MacHomeNamedValue>& panels, const MacHomeTaskInputs& inputs) {
    built_ = MacHomeClipboardRoom::clipboardPanels(inputs);
    panels.emplace_back("clipboard", panelsValue(built_));
}

bool MacHomeClipboardPlace::taskAction(MacTaskPanelAction action, const MacHomeTaskInputs& now) {
    switch (action) {
    case MacTaskPanelAction::clipboardSend:
    case MacTaskPanelAction::clipboardCancel:
    case MacTaskPanelAction::clipboardGet:
        clipboard_.performPanelAction(action, built_, now);
        return true;
    default:
        return false;
    }
}

void MacHomeClipboardPlace::sheet(MacFocusedSheet& sheet, const MacHomeSheetState& state) {
    if (sheet.kind == MacFocusedSheetKind::clipboardDecision) {
        sheet.clipboard = MacHomeClipboardRoom::clipboardPreview(state.featureSnapshot.clipboard);
    }
}

bool MacHomeClipboardPlace::sheetAction(MacSheetAction action, const MacHomeSheetState& now) {
    if (action != MacSheetAction::clipboardAccept && action != MacSheetAction::clipboardDecline) {
        return false;
    }
    clipboard_.performDecision(action, now);
    return true;
}

} // namespace quandrel
