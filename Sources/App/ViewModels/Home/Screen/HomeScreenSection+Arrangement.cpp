#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/ViewModels/Home/Screen/MacHomeScreenRoom.hpp"

namespace quandrel {

bool MacHomeScreenRoom::hostScreenUsesExtend(const Inputs& inputs) {
    return MacHostScreenPresentation::hostScreenUsesExtend(inputs.screenSnapshot);
}

MacHostArrangementCard MacHomeScreenRoom::hostScreenArrangement(const Inputs& inputs) {
    MacHostArrangementCard card;
    card.title = MacStrings::topologyTitle();
    card.detail = MacStrings::topologyDetail();
    // The placement recorded when the share started, not the live arrangement.
    const auto& screen = inputs.screenSnapshot;
    if (screen && screen->offer && screen->offer->placement) {
        card.picture = MacHostScreenPresentation::topologyArrangement(*screen->offer->placement);
    }
    return card;
}

} // namespace quandrel
