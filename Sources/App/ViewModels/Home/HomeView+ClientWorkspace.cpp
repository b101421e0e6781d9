#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

namespace quandrel {

MacClientWorkspacePage
MacUnifiedHomeView::clientWorkspaceMain(const MacDesktopWorkspaceSnapshot& /*workspace*/,
                                        const WorkspaceInputs& inputs) const {
    MacClientWorkspacePage page;
    page.endTitle = MacStrings::endConnection();
    MacAppFeatureList::clientPage(*this, page, inputs);
    return page;
}

} // namespace quandrel
