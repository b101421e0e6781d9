#include "QuandrelMacApp/Bridge/MacTaskPanelModelPort.hpp"
#include "QuandrelMacApp/Bridge/MacBridgeText.hpp"
#include "QuandrelMacApp/Bridge/MacUnifiedHomeViewBridge.hpp"

namespace quandrel {

namespace {

using bridge_text::q;
using bridge_text::optionalText;

QVariantMap panelButtonMap(const MacTaskPanelButton& button) {
    return {{"action", q(std::string(toString(button.action)))},
            {"title", q(button.title)},
            {"role", q(button.role)},
            {"identifier", q(button.identifier)},
            {"enabled", button.enabled}};
}

QVariant optionalButton(const std::optional<MacTaskPanelButton>& button) {
    return button ? QVariant(panelButtonMap(*button)) : QVariant();
}

} // namespace

QVariantMap MacUnifiedHomeViewBridge::taskCardMap(const std::optional<MacWorkspaceTaskCard>& card) {
    if (!card) {
        return {};
    }
    return {{"title", q(card->title)},
            {"icon", q(card->icon)},
            {"panels", q(card->panels)},
            {"accessibilityIdentifier", optionalText(card->accessibilityIdentifier)},
            {"outerIdentifier", optionalText(card->outerIdentifier)}};
}

QVariantMap MacUnifiedHomeViewBridge::filePanelsMap(const MacFilePanels& panels) {
    const auto lineMap = [](const std::optional<MacFileResultLine>& line) {
        return line ? QVariant(QVariantMap{{"title", q(line->title)},
                                           {"detail", q(line->detail)},
                                           {"problem", line->problem}})
                    : QVariant();
    };
    return {{"sendHeading", q(panels.sendHeading)},
            {"sendDetail", q(panels.sendDetail)},
            {"limitLine", q(panels.limitLine)},
            {"result", lineMap(panels.result)},
            {"receiveResult", lineMap(panels.receiveResult)},
            {"choose", optionalButton(panels.choose)},
            {"receiveHeading", q(panels.receiveHeading)},
            {"receiveFolder", q(panels.receiveFolder)},
            {"safety", q(panels.safety)},
            {"receivedSummary", optionalText(panels.receivedSummary)},
            {"receivedNames", optionalText(panels.receivedNames)},
            {"receiveAction", panelButtonMap(panels.receiveAction)}};
}

QVariantMap MacUnifiedHomeViewBridge::clipboardPanelsMap(const MacClipboardPanels& panels) {
    return {{"sendHeading", q(panels.sendHeading)},
            {"sendDetail", q(panels.sendDetail)},
            {"kindText", optionalText(panels.kindText)},
            {"send", panelButtonMap(panels.send)},
            {"cancel", optionalButton(panels.cancel)},
            {"getHeading", q(panels.getHeading)},
            {"getDetail", q(panels.getDetail)},
            {"getUnavailable", optionalText(panels.getUnavailable)},
            {"get", panelButtonMap(panels.get)}};
}

void MacUnifiedHomeViewBridge::setUpTaskPanels() {
    // The file and clipboard rooms call the model's ports themselves.
    view_.files().setOperations(model_);
    view_.clipboard().setOperations(model_);
}

void MacUnifiedHomeViewBridge::readTaskPanels() {
    const auto in = MacTaskPanelModelPort::taskInputs(*model_);
    QVariantMap map;
    if (in.workspaceSnapshot) {
        const auto page = view_.workspacePage(*in.workspaceSnapshot);
        map["card"] = taskCardMap(MacUnifiedHomeView::taskWorkspace(page, workspaceInputs()));
    }
    builtFilePanels_ = MacHomeFilesRoom::filePanels(in);
    builtClipboardPanels_ = MacHomeClipboardRoom::clipboardPanels(in);
    map["filesShowPanels"] = MacHomeFilesRoom::filesShowPanels(in);
    map["files"] = filePanelsMap(builtFilePanels_);
    map["clipboard"] = clipboardPanelsMap(builtClipboardPanels_);
    taskPanels_ = map;
}

void MacUnifiedHomeViewBridge::pressTask(const QString& action) {
    if (const auto parsed = parseMacTaskPanelAction(action.toStdString())) {
        view_.performTaskAction(*parsed, builtFilePanels_, builtClipboardPanels_,
                                MacTaskPanelModelPort::taskInputs(*model_));
        scheduleChanged();
    }
}

} // namespace quandrel
