#pragma once

// A button a registered feature adds to a page's button list (the client page's
// `featureButtons`): the page draws it after its own and presses it as the bridge's
// `pressFeature(feature, action)`, which reaches the place of that name. Main queue only.

#include <string>

namespace quandrel {

struct HomePageButton {
    std::string feature; // the place's `feature`
    std::string action;
    std::string title;
    std::string identifier;         // the button's object name
    std::string role = "secondary"; // a kit button role
    bool enabled = true;

    bool operator==(const HomePageButton&) const = default;
};

} // namespace quandrel
