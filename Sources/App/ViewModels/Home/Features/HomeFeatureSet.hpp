#pragma once

// The registered features' panels in the list's order: builds the ones shown and
// hands a press only to a button the panels as last built showed enabled, so a
// stale or forged action does nothing. Main queue only.

#include "App/ViewModels/Home/Features/HomeFeaturePanel.hpp"

#include <memory>
#include <string_view>
#include <vector>

namespace quandrel {

class HomeFeatureSet {
public:
    void add(std::unique_ptr<HomeFeaturePanel> panel);
    std::size_t size() const { return panels_.size(); }

    // Every shown panel, in the list's order; kept as built for the presses.
    const std::vector<HomeFeaturePanelValue>& build();
    const std::vector<HomeFeaturePanelValue>& built() const { return built_; }
    // True when a panel as last built showed the button enabled and was handed it.
    bool press(std::string_view feature, std::string_view action);

private:
    std::vector<std::unique_ptr<HomeFeaturePanel>> panels_;
    std::vector<HomeFeaturePanelValue> built_;
    std::vector<HomeFeaturePanel*> builtOwners_;
};

} // namespace quandrel
