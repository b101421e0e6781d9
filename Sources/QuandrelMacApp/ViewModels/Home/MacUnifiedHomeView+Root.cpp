#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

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
