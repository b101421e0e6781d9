#include "QuandrelMacApp/Bridge/MacUnifiedHomeViewBridge.hpp"

#include "QuandrelMacApp/Bridge/MacAppFeatureList.hpp"
#include "QuandrelMacApp/Bridge/MacBridgeText.hpp"

namespace quandrel {

namespace {

using bridge_text::q;

} // namespace

QVariantMap MacUnifiedHomeViewBridge::featurePanelMap(const MacHomeFeaturePanelValue& panel) {
    QVariantMap texts;
    for (const auto& [name, text] : panel.texts) {
        texts.insert(q(name), q(text));
    }
    QVariantList buttons;
    for (const auto& button : panel.buttons) {
        buttons.push_back(QVariantMap{{"action", q(button.action)},
                                      {"title", q(button.title)},
                                      {"identifier", q(button.identifier)},
                                      {"enabled", button.enabled}});
    }
    return {{"feature", q(panel.feature)},
            {"page", q(panel.page)},
            {"title", q(panel.title)},
            {"texts", texts},
            {"buttons", buttons}};
}

void MacUnifiedHomeViewBridge::setUpFeaturePanels() {
    // A port may report from any thread; the report hops to the model's executor and
    // finds the bridge only while it lives.
    featuresChanged_ = std::make_shared<std::function<void()>>([this] { scheduleChanged(); });
    MacAppFeatureContext context{model_->workspaceService(), model_->executor(), {}};
    context.changed = [executor = model_->executor(),
                       weak = std::weak_ptr<std::function<void()>>(featuresChanged_)] {
        if (!executor) {
            return;
        }
        executor->async([weak] {
            if (const auto changed = weak.lock()) {
                (*changed)();
            }
        });
    };
    MacAppFeatureList::each([&](auto make) { features_.add(make(context)); });
}

void MacUnifiedHomeViewBridge::readFeaturePanels() {
    QVariantList panels;
    for (const auto& panel : features_.build()) {
        panels.push_back(featurePanelMap(panel));
    }
    featurePanels_ = panels;
}

void MacUnifiedHomeViewBridge::pressFeature(const QString& feature, const QString& action) {
    if (features_.press(feature.toStdString(), action.toStdString())) {
        scheduleChanged();
    }
}

} // namespace quandrel
