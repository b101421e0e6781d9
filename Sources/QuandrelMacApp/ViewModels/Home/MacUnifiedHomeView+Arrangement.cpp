#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

namespace quandrel {

bool MacUnifiedHomeView::hostScreenUsesExtend(const WorkspaceInputs& inputs) {
    return MacHostScreenPresentation::hostScreenUsesExtend(inputs.screenSnapshot);
}

MacHostArrangementCard MacUnifiedHomeView::hostScreenArrangement(const WorkspaceInputs& inputs) {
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
