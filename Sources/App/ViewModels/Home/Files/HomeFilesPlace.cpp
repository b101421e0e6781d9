#include "App/ViewModels/Home/Files/HomeFilesPlace.hpp"

#include <optional>
#include <string>

namespace quandrel {

namespace {

HomeSlotValue filesSlotText(const std::optional<std::string>& value) {
    return value ? HomeSlotValue(*value) : HomeSlotValue();
}

HomeSlotValue filesSlotButton(const TaskPanelButton& button) {
    return HomeSlotValue::Fields{{"action", std::string(toString(button.action))},
                                    {"title", button.title},
                                    {"role", button.role},
                                    {"identifier", button.identifier},
                                    {"enabled", button.enabled}};
}

HomeSlotValue filesSlotButton(const std::optional<TaskPanelButton>& value) {
    return value ? filesSlotButton(*value) : HomeSlotValue();
}

HomeSlotValue filesSlotLine(const std::optional<FileResultLine>& line) {
    if (!line) {
        return {};
    }
    return HomeSlotValue::Fields{
        {"title", line->title}, {"detail", line->detail}, {"problem", line->problem}};
}

HomeSlotValue filesSheetButton(const SheetButton& button) {
    return HomeSlotValue::Fields{{"action", std::string(toString(button.action))},
                                    {"title", button.title},
                                    {"style", std::string(toString(button.style))},
                                    {"identifier", button.identifier},
                                    {"shortcut", std::string(toString(button.shortcut))}};
}

} // namespace

HomeSlotValue HomeFilesPlace::panelsValue(const FilePanels& panels) {
    return HomeSlotValue::Fields{{"sendHeading", panels.sendHeading},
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

HomeSlotValue HomeFilesPlace::controlsValue(const FileControls& controls) {
    HomeSlotValue received;
    if (controls.received) {
        HomeSlotValue::List names;
        for (const auto& name : controls.received->fileNames) {
            names.emplace_back(name);
        }
        received = HomeSlotValue::Fields{{"summary", controls.received->summary},
                                            {"fileNames", std::move(names)},
                                            {"savedLocation", controls.received->savedLocation},
                                            {"revealTitle", controls.received->revealTitle}};
    }
    HomeSlotValue::List actions;
    for (const auto& button : controls.actions) {
        actions.push_back(filesSheetButton(button));
    }
    return HomeSlotValue::Fields{
        {"selectionWarning", filesSlotText(controls.selectionWarning)},
        {"warningTitle", controls.warningTitle},
        {"title", controls.title},
        {"detail", controls.detail},
        {"received", std::move(received)},
        {"progress", controls.progress ? HomeSlotValue(*controls.progress) : HomeSlotValue()},
        {"actions", std::move(actions)}};
}

void HomeFilesPlace::taskPanels(std::vector<HomeNamedValue>& panels, const HomeTaskInputs& inputs) {
    builtPanels_ = HomeFilesSection::filePanels(inputs);
    panels.emplace_back("filesShowPanels", HomeFilesSection::filesShowPanels(inputs));
    panels.emplace_back("files", panelsValue(builtPanels_));
}

bool HomeFilesPlace::taskAction(TaskPanelAction action, const HomeTaskInputs&) {
    switch (action) {
    case TaskPanelAction::filesChoose:
    case TaskPanelAction::filesReveal:
    case TaskPanelAction::filesOpenFolder:
        files_.performPanelAction(action, builtPanels_);
        return true;
    default:
        return false;
    }
}

void HomeFilesPlace::sheet(FocusedSheet& sheet, const HomeSheetState& state) {
    // The file panel went with the workspace: the card names the transfer the loss cut.
    if (const auto& files = state.featureSnapshot.files;
        sheet.kind == FocusedSheetKind::workspaceDisconnected &&
        files.phase == FilePhase::failed &&
        files.kind.reason == FileEndReason::connectionLost) {
        sheet.noteTitle = HomeFilesSection::fileTitle(files.kind);
        sheet.noteDetail = HomeFilesSection::fileDetail(files.kind, state);
    }
}

void HomeFilesPlace::sheetControls(std::vector<HomeNamedValue>& controls,
                                      const HomeSheetState& state) {
    builtControls_ = HomeFilesSection::fileControls(state);
    controls.emplace_back("files", controlsValue(builtControls_));
}

bool HomeFilesPlace::sheetControlAction(SheetAction action, const HomeSheetState& now) {
    switch (action) {
    case SheetAction::filesAccept:
    case SheetAction::filesDecline:
    case SheetAction::filesCancel:
    case SheetAction::filesChoose:
    case SheetAction::filesReveal:
        files_.performControlAction(action, builtControls_, now);
        return true;
    default:
        return false;
    }
}

} // namespace quandrel
