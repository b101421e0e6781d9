#pragma once

// A feature's panel on the workspace's overview pages, found through the feature
// list (Features/AppFeatureList.hpp) rather than named by the home: its texts and
// buttons as plain values, the QML page that draws them (below Views/Features/),
// and what its buttons do. A feature's panel lives in its own folder
// (ViewModels/Home/<Feature>/) and reaches the model through its own port
// (Model/<Feature>/). Main queue only.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel {

struct HomeFeatureButton {
    std::string action;
    std::string title;
    std::string identifier;
    bool enabled = true;

    bool operator==(const HomeFeatureButton&) const = default;
};

struct HomeFeaturePanelValue {
    // Names the feature: the panel's object name is "workspace.feature.<feature>".
    std::string feature;
    // The QML file that draws it, relative to Views/Features/ ("Ping/PingPanel.qml").
    std::string page;
    std::string title;
    // Named texts the page shows, in order.
    std::vector<std::pair<std::string, std::string>> texts;
    std::vector<HomeFeatureButton> buttons;

    bool operator==(const HomeFeaturePanelValue&) const = default;
};

class HomeFeaturePanel {
public:
    virtual ~HomeFeaturePanel() = default;
    // The panel as the workspace is now; none: not shown.
    virtual std::optional<HomeFeaturePanelValue> panel() const = 0;
    // A button the panel as last built showed enabled (the set checks it).
    virtual void perform(std::string_view action) = 0;
};

} // namespace quandrel
