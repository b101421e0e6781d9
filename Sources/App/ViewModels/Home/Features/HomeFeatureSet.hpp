#pragma once

// The registered features' panels in the list's order: builds the ones shown and
// hands a press only to a button the panels as last built showed enabled, so a
// stale or forged action does nothing. Main queue only.

#include "QuandrelMacApp/ViewModels/Home/Features/MacHomeFeaturePanel.hpp"

#include <memory>
#include <string_view>
#include <vector>

namespace quandrel {

class MacHomeFeatureSet {
public:
    void add(std::unique_ptr<MacHomeFeaturePanel> panel);
    std::size_t size() const { return panels_.size(); }

    // Every shown panel, in the list's order; kept as built for the presses.
    const std::vector<MacHomeFeaturePanelValue>& build();
    const std::vector<MacHomeFeaturePanelValue>& built() const { return built_; }
    // True when a panel as last built showed the button enabled and was handed it.
    bool press(std::string_view feature, std::string_view action);

private:
    std::vector<std::unique_ptr<MacHomeFeaturePanel>> panels_;
    std::vector<MacHomeFeaturePanelValue> built_;
    std::vector<MacHomeFeaturePanel*> builtOwners_;
};

} // namespace quandrel
