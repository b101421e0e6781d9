#pragma once

// The application's one registration of a feature a person sees beyond the built-in
// pages. An entry pairs the feature's model port (Model/<Feature>/, built with a
// MacAppFeatureContext) with its panel (ViewModels/Home/<Feature>/, built with the
// port); the panel's QML page (Views/Features/<Feature>/) is found by the build and
// its texts are rows of Text/<Feature>/, found by the build too. The home bridge
// builds one panel of each entry, in this order.

#include "QuandrelMacApp/Model/Features/MacAppFeatureContext.hpp"
#include "QuandrelMacApp/ViewModels/Home/Features/MacHomeFeaturePanel.hpp"

#include <memory>

namespace quandrel {

template <class Port, class Panel>
struct MacAppFeature {
    static std::unique_ptr<MacHomeFeaturePanel> make(const MacAppFeatureContext& context) {
        return std::make_unique<Panel>(std::make_shared<Port>(context));
    }
};

template <class... Features>
struct MacAppFeatureTypes {
    template <class Add>
    static void each(const Add& add) {
        (add(Features::make), ...);
    }
};

// Add a feature as MacAppFeature<Port, Panel>, with the two headers' includes above.
using MacAppFeatureList = MacAppFeatureTypes<>;

} // namespace quandrel
