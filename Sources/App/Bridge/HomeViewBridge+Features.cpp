#include "App/Bridge/HomeViewBridge.hpp"

#include "App/Bridge/BridgeText.hpp"
#include "App/ViewModels/Home/Features/AppFeatureList.hpp"

namespace quandrel {

namespace {

using bridge_text::q;

} // namespace

QVariantMap HomeViewBridge::featurePanelMap(const HomeFeaturePanelValue& panel) {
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

void HomeViewBridge::setUpFeaturePanels() {
    // A port may report from any thread; the report hops to the model's executor and
    // finds the bridge only while it lives.
    featuresChanged_ = std::make_shared<std::function<void()>>([this] { scheduleChanged(); });
    auto context = model_->featureContext([executor = model_->executor(),
                                           weak = std::weak_ptr<std::function<void()>>(featuresChanged_)] {
        if (!executor) {
            return;
        }
        executor->async([weak] {
            if (const auto changed = weak.lock()) {
                (*changed)();
            }
        });
    });
    AppFeatureList::each([&](auto make) { features_.add(make(context)); });
    // The features the home holds get their ports the same way; an entry's panel
    // shares its place's port.
    AppFeatureList::connect(
        view_, context, [&](std::unique_ptr<HomeFeaturePanel> panel) { features_.add(std::move(panel)); });
}

void HomeViewBridge::readFeaturePanels() {
    QVariantList panels;
    for (const auto& panel : features_.build()) {
        panels.push_back(featurePanelMap(panel));
    }
    featurePanels_ = panels;
}

void HomeViewBridge::pressFeature(const QString& feature, const QString& action) {
    const auto name = feature.toStdString();
    const auto act = action.toStdString();
    if (features_.press(name, act) || AppFeatureList::press(view_, name, act, workspaceInputs())) {
        // A press that opens the settings window (the camera's settings button).
        if (AppFeatureList::settingsRequested(view_)) {
            view_.setShowsSettings(true);
        }
        scheduleChanged();
    }
}

} // namespace quandrel
