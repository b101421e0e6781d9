#include "App/Text/Strings.hpp"
#include "App/ViewModels/Home/Screen/HomeScreenSection.hpp"

namespace quandrel {

bool HomeScreenSection::hostScreenUsesExtend(const Inputs& inputs) {
    return HostScreenPresentation::hostScreenUsesExtend(inputs.screenSnapshot);
}

HostArrangementCard HomeScreenSection::hostScreenArrangement(const Inputs& inputs) {
    HostArrangementCard card;
    card.title = Strings::topologyTitle();
    card.detail = Strings::topologyDetail();
    // The placement recorded when the share started, not the live arrangement.
    const auto& screen = inputs.screenSnapshot;
    if (screen && screen->offer && screen->offer->placement) {
        card.picture = HostScreenPresentation::topologyArrangement(*screen->offer->placement);
    }
    return card;
}

} // namespace quandrel
