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
    // The camera room calls the model's camera port itself.
    view_.camera().setOperations(model_);
    MacUnifiedHomeView::SignaturePort port;
    std::weak_ptr<MacUnifiedAppModel> weak = model_;
    port.executor = model_->executor();
    port.startSignaturePad = [weak](const MacSignaturePadRegionSelection& selection) {
        if (const auto model = weak.lock()) {
            model->startSignaturePad(selection.rect, selection.displayID, selection.targetProcessIdentifier);
        }
    };
    port.stopSignaturePad = [weak] {
        if (const auto model = weak.lock()) {
            model->stopSignaturePad("user_stop", std::nullopt);
        }
    };
    view_.setSignaturePort(std::move(port));
}

void MacUnifiedHomeViewBridge::setSignaturePadRegionSelector(
    std::shared_ptr<MacSignaturePadRegionSelector> selector,
    std::function<std::vector<MacSignaturePadSelectorScreen>()> targetScreens) {
    auto port = view_.signaturePort();
    port.regionSelector = std::move(selector);
    port.targetScreens = std::move(targetScreens);
    view_.setSignaturePort(std::move(port));
}

void MacUnifiedHomeViewBridge::readSignatureCameraPanels() {
    const auto in = workspaceInputs();
    builtSignature_ = MacUnifiedHomeView::signaturePanels(in, model_->canStartSignaturePad());
    builtCamera_ = view_.camera().cameraPanels(in);
    signaturePanels_ = signaturePanelsMap(builtSignature_);
    cameraPanels_ = cameraPanelsMap(builtCamera_);
}

void MacUnifiedHomeViewBridge::pressSignature(const QString& kind) {
    if (const auto parsed = parseMacSignaturePadActionKind(kind.toStdString())) {
        view_.perform(*parsed, builtSignature_);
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
