#include "QuandrelMacApp/Bridge/MacBridgeText.hpp"
#include "QuandrelMacApp/Bridge/MacUnifiedHomeViewBridge.hpp"

namespace quandrel {

namespace {

using bridge_text::q;

QVariantList rowsList(const std::vector<MacTaskPanelRow>& rows) {
    QVariantList list;
    for (const auto& row : rows) {
        list.push_back(QVariantMap{{"text", q(row.text)},
                                   {"mark", q(std::string(toString(row.mark)))},
                                   {"highlighted", row.highlighted}});
    }
    return list;
}

} // namespace

QVariantMap MacUnifiedHomeViewBridge::cameraPanelsMap(const MacCameraPanels& panels) {
    QVariantList buttons;
    bool showsPurposePicker = false;
    if (panels.actions) {
        showsPurposePicker = panels.actions->showsPurposePicker;
        for (const auto& button : panels.actions->buttons) {
            buttons.push_back(QVariantMap{{"action", q(std::string(toString(button.action)))},
                                          {"title", q(button.title)},
                                          {"role", q(button.role)},
                                          {"identifier", q(button.identifier)}});
        }
    }
    return {
        {"currentStep", panels.currentStep},
        {"howHeading", q(panels.howHeading)},
        {"screenRow", rowsList({panels.screenRow}).front()},
        {"steps", rowsList(panels.steps)},
        {"statusHeading", q(panels.statusHeading)},
        {"title", q(panels.title)},
        {"detail", q(panels.detail)},
        {"showsPurposePicker", showsPurposePicker},
        {"buttons", buttons},
    };
}

void MacUnifiedHomeViewBridge::setUpCameraPanels() {
    // The camera room calls the model's port itself.
    view_.camera().setOperations(model_);
}

void MacUnifiedHomeViewBridge::readCameraPanels() {
    builtCamera_ = view_.camera().cameraPanels(workspaceInputs());
    cameraPanels_ = cameraPanelsMap(builtCamera_);
}

void MacUnifiedHomeViewBridge::pressCamera(const QString& action) {
    if (!builtCamera_.actions) {
        return;
    }
    for (const auto& button : builtCamera_.actions->buttons) {
        if (toString(button.action) == action.toStdString()) {
            view_.perform(button.action, *builtCamera_.actions);
            scheduleChanged();
            return;
        }
    }
}

} // namespace quandrel
