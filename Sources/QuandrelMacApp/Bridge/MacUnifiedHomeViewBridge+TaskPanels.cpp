#include "QuandrelMacApp/Bridge/MacTaskPanelModelPort.hpp"
#include "QuandrelMacApp/Bridge/MacBridgeText.hpp"
#include "QuandrelMacApp/Bridge/MacUnifiedHomeViewBridge.hpp"

#include <string>
#include <type_traits>
#include <variant>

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

QVariant MacUnifiedHomeViewBridge::slotValue(const MacHomeSlotValue& value) {
    return std::visit(
        [](const auto& held) -> QVariant {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::string>) {
                return q(held);
            } else if constexpr (std::is_same_v<Held, bool>) {
                return held;
            } else if constexpr (std::is_same_v<Held, MacHomeSlotValue::Fields>) {
                QVariantMap map;
                for (const auto& [name, field] : held) {
                    map.insert(q(name), slotValue(field));
                }
                return map;
            } else if constexpr (std::is_same_v<Held, MacHomeSlotValue::List>) {
                QVariantList list;
                for (const auto& item : held) {
                    list.push_back(slotValue(item));
                }
                return list;
            } else {
                return QVariant();
            }
        },
        value.value);
}

void MacUnifiedHomeViewBridge::setUpTaskPanels() {
    // The file room calls the model's port itself; a registered place gets its own
    // port with the feature context (setUpFeaturePanels).
    view_.files().setOperations(model_);
}

void MacUnifiedHomeViewBridge::readTaskPanels() {
    const auto in = MacTaskPanelModelPort::taskInputs(*model_);
    QVariantMap map;
    if (in.workspaceSnapshot) {
        const auto page = view_.workspacePage(*in.workspaceSnapshot);
        map["card"] = taskCardMap(MacUnifiedHomeView::taskWorkspace(page, workspaceInputs()));
    }
    builtFilePanels_ = MacHomeFilesRoom::filePanels(in);
    map["filesShowPanels"] = MacHomeFilesRoom::filesShowPanels(in);
    map["files"] = filePanelsMap(builtFilePanels_);
    for (const auto& [name, value] : MacAppFeatureList::taskPanels(view_, in)) {
        map[q(name)] = slotValue(value);
    }
    // Panels read with the workspace's inputs.
    for (const auto& [name, value] : MacAppFeatureList::workspacePanels(view_, workspaceInputs())) {
        map[q(name)] = slotValue(value);
    }
    taskPanels_ = map;
}

void MacUnifiedHomeViewBridge::pressTask(const QString& action) {
    if (const auto parsed = parseMacTaskPanelAction(action.toStdString())) {
        view_.performTaskAction(*parsed, builtFilePanels_, MacTaskPanelModelPort::taskInputs(*model_));
        scheduleChanged();
    }
}

} // namespace quandrel
