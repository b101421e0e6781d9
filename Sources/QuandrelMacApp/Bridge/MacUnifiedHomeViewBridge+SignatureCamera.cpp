#include "QuandrelMacApp/Bridge/MacUnifiedHomeViewBridge.hpp"
#include "QuandrelMacApp/Bridge/MacBridgeText.hpp"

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

QVariantMap MacUnifiedHomeViewBridge::signaturePanelsMap(const MacSignaturePanels& panels) {
    const auto& action = panels.action;
    return {
        {"stage", q(std::string(toString(panels.stage)))},
        {"beforeHeading", q(panels.beforeHeading)},
        {"beforeRows", rowsList(panels.beforeRows)},
        {"howHeading", q(panels.howHeading)},
        {"steps", rowsList(panels.steps)},
        {"detail", panels.detail ? QVariant(q(*panels.detail)) : QVariant()},
        {"detailIsAttention", panels.detailIsAttention},
        {"action", QVariantMap{{"kind", q(std::string(toString(action.kind)))},
                               {"title", q(action.title)},
                               {"identifier", q(action.identifier)},
                               {"enabled", action.enabled},
                               {"showsProgress", action.showsProgress}}},
    };
}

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

void MacUnifiedHomeViewBridge::setUpSignatureCameraPanels() {
    // The camera and signature-pad rooms call the model's ports themselves.
    view_.camera().setOperations(model_);
    view_.signaturePad().setOperations(model_, model_->executor());
}

void MacUnifiedHomeViewBridge::setSignaturePadRegionSelector(
    std::shared_ptr<MacSignaturePadRegionSelector> selector,
    std::function<std::vector<MacSignaturePadSelectorScreen>()> targetScreens) {
    view_.signaturePad().setRegionSelector(std::move(selector), std::move(targetScreens));
}

void MacUnifiedHomeViewBridge::readSignatureCameraPanels() {
    const auto in = workspaceInputs();
    builtSignature_ = MacHomeSignaturePadRoom::signaturePanels(in, model_->canStartSignaturePad());
    builtCamera_ = view_.camera().cameraPanels(in);
    signaturePanels_ = signaturePanelsMap(builtSignature_);
    cameraPanels_ = cameraPanelsMap(builtCamera_);
}

void MacUnifiedHomeViewBridge::pressSignature(const QString& kind) {
    if (const auto parsed = parseMacSignaturePadActionKind(kind.toStdString())) {
        view_.signaturePad().perform(*parsed, builtSignature_);
        scheduleChanged();
    }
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
