#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

#include <algorithm>

namespace quandrel {

MacUnifiedHomeView::MacUnifiedHomeView(ModelPort port) : port_(std::move(port)) {}

std::string_view toString(MacUnifiedHomeView::IdleSurface surface) {
    switch (surface) {
    case MacUnifiedHomeView::IdleSurface::home:
        return "home";
    case MacUnifiedHomeView::IdleSurface::browse:
        return "browse";
    case MacUnifiedHomeView::IdleSurface::waitingForMobile:
        return "waitingForMobile";
    }
    return "home";
}

bool MacUnifiedHomeView::connectAnotherComputerHomeCardEnabled(const char* variable,
                                                               const std::vector<std::string>& arguments) {
    if (variable != nullptr && std::string_view(variable) == "1") {
        return true;
    }
    return std::find(arguments.begin(), arguments.end(), "-QUANDREL_SHOW_CONNECT_ANOTHER_COMPUTER") !=
           arguments.end();
}

void MacUnifiedHomeView::perform(const HomeAction& action, const Inputs& inputs) {
    switch (action.kind) {
    case HomeAction::Kind::startMobileWaiting:
        if (action.intent) {
            startMobileWaiting(*action.intent);
        }
        return;
    case HomeAction::Kind::browseNearbyComputers:
        // The card is disabled while a search runs: a second one never starts from it.
        if (!inputs.isSearching) {
            browseNearbyComputers();
        }
        return;
    case HomeAction::Kind::findNearbyComputers:
        if (!inputs.isSearching && port_.findNearbyComputers) {
            port_.findNearbyComputers();
        }
        return;
    case HomeAction::Kind::returnToIdleHome:
        returnToIdleHome();
        return;
    }
}

} // namespace quandrel
