#include "App/ViewModels/Home/Features/HomeFeatureSet.hpp"

#include <algorithm>

namespace quandrel {

void HomeFeatureSet::add(std::unique_ptr<HomeFeaturePanel> panel) {
    if (panel) {
        panels_.push_back(std::move(panel));
    }
}

const std::vector<HomeFeaturePanelValue>& HomeFeatureSet::build() {
    built_.clear();
    builtOwners_.clear();
    for (const auto& panel : panels_) {
        if (auto value = panel->panel()) {
            built_.push_back(std::move(*value));
            builtOwners_.push_back(panel.get());
        }
    }
    return built_;
}

bool HomeFeatureSet::press(std::string_view feature, std::string_view action) {
    for (std::size_t index = 0; index < built_.size(); ++index) {
        const auto& value = built_[index];
        if (value.feature != feature) {
            continue;
        }
        const bool shown = std::ranges::any_of(value.buttons, [&](const HomeFeatureButton& button) {
            return button.enabled && button.action == action;
        });
        if (!shown) {
            return false;
        }
        builtOwners_[index]->perform(action);
        return true;
    }
    return false;
}

} // namespace quandrel
