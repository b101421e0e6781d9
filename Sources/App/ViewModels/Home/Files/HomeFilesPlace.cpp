#include "QuandrelMacApp/ViewModels/Home/Files/MacHomeFilesPlace.hpp"

#include <optional>
#include <string>

namespace quandrel {

namespace {

MacHomeSlotValue filesSlotText(const std::optional<std::string>& value) {
    return value ? MacHomeSlotValue(*value) : MacHomeSlotValue();
}

MacHomeSlotValue filesSlotButton(const MacTaskPanelButton& button) {
    return MacHomeSlotValue::Fields{{"action", std::string(toString(button.action))},
                                    {"title", button.title},
                                    {"role", button.role},
                                    {"identifier", button.identifier},
                                    {"enabled", button.enabled}};
}

MacHomeSlotValue filesSlotButton(const std::optional<MacTaskPanelButton>& value) {
    return value ? filesSlotButton(*value) : MacHomeSlotValue();
}

MacHomeSlotValue filesSlotLine(const std::optional<MacFileResultLine>& line) {
    if (!line) {
        return {};
    }
    return MacHomeSlotValue::Fields{
        {"title", line->title}, {"detail", line->detail}, {"problem", line->problem}};
}

MacHomeSlotValue filesSheetButton(const MacSheetButton& button) {
    return MacHomeSlotValue::Fields{{"action", std::string(toString(button.action))},
                                    {"title", button.title},
                                    {"style", std::string(toString(button.style))},
                                    {"identifier", button.identifier},
                                    {"shortcut", std::string(toString(button.shortcut))}};
}

} // namespace

MacHomeSlotValue MacHomeFilesPlace::panelsValue(const MacFilePanels& panels) {
    return MacHomeSlotValue::Fields{{"sendHeading", panels.sendHeading},
                                    {"sendDetail", panels.sendDetail},
                                    {"limitLine", panels.limitLine},
                                    {"result", filesSlotLine(panels.result)},
                                    {"receiveResult", filesSlotLine(panels.receiveResult)},
                                    {"choose", filesSlotButton(panels.choose)},
                                    {"receiveHeading", panels.receiveHeading},
                                    {"receiveFolder", panels.receiveFolder},
                                    {"safety", panels.safety},
                                    {"receivedSummary", filesSlotText(panels.receivedSummary)},
                                    {"receivedNames", filesSlotText(panels.receivedNames)},
                                    {"receiveAction", filesSlotButton(panels.receiveAction)}};
}

MacHomeSlotValue MacHomeFilesPlace::controlsValue(const MacFileControls& controls) {
    MacHomeSlotValue received;
    if (controls.received) {
        MacHomeSlotValue::List names;
        for (const auto& name : controls.received->fileNames) {
            names.emplace_back(name);
        }
        received = MacHomeSlotValue::Fields{{"summary", controls.received->summary},
                                            {"fileNames", std::move(names)},
                                            {"savedLocation", controls.received->savedLocation},
                                            {"revealTitle", controls.received->revealTitle}};
    }
    MacHomeSlotValue::List actions;
    for (const auto& button : controls.actions) {
        actions.push_back(filesSheetButton(button));
    }
    return MacHomeSlotValue::Fields{
        {"selectionWarning", filesSlotText(controls.selectionWarning)},
        {"warningTitle", controls.warningTitle},
        {"title", controls.title},
        {"detail", controls.detail},
        {"received", std::move(received)},
        {"progress", controls.progress ? MacHomeSlotValue(*controls.progress) : MacHomeSlotValue()},
        {"actions", std::move(actions)}};
}

void MacHomeFilesPlace::taskPanels(std::vector<MacHomeNamedValue>& panels, const MacHomeTaskInputs& inputs) {
    builtPanels_ = MacHomeFilesRoom::filePanels(inputs);
    panels.emplace_back("filesShowPanels", MacHomeFilesRoom::filesShowPanels(inputs));
    panels.emplace_back("files", panelsValue(builtPanels_));
}

bool MacHomeFilesPlace::taskAction(MacTaskPanelAction action, const MacHomeTaskInputs&) {
    switch (action) {
    case MacTaskPanelAction::filesChoose:
    case MacTaskPanelAction::filesReveal:
    case MacTaskPanelAction::filesOpenFolder:
        files_.performPanelAction(action, builtPanels_);
        return true;
    default:
        return false;
    }
}

void MacHomeFilesPlace::sheet(MacFocusedSheet& sheet, const MacHomeSheetState& state) {
    // The file panel went with the workspace: the card names the transfer the loss cut.
    if (const auto& files = state.featureSnapshot.files;
        sheet.kind == MacFocusedSheetKind::workspaceDisconnected &&
        files.phase == MacUnifiedFilePhase::failed &&
        files.kind.reason == MacUnifiedFileEndReason::connectionLost) {
        sheet.noteTitle = MacHomeFilesRoom::fileTitle(files.kind);
        sheet.noteDetail = MacHomeFilesRoom::fileDetail(files.kind, state);
    }
}

void MacHomeFilesPlace::sheetControls(std::vector<MacHomeNamedValue>& controls,
                                      const MacHomeSheetState& state) {
    builtControls_ = MacHomeFilesRoom::fileControls(state);
    controls.emplace_back("files", controlsValue(builtControls_));
}

bool MacHomeFilesPlace::sheetControlAction(MacSheetAction action, const MacHomeSheetState& now) {
    switch (action) {
    case MacSheetAction::filesAccept:
    case MacSheetAction::filesDecline:
    case MacSheetAction::filesCancel:
    case MacSheetAction::filesChoose:
    case MacSheetAction::filesReveal:
        files_.performControlAction(action, builtControls_, now);
        return true;
    default:
        return false;
    }
}

} // namespace quandrel
