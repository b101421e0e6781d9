#include "App/Text/Strings.hpp"
#include "App/ViewModels/Home/HomeView.hpp"

namespace quandrel {

ClientWorkspacePage
HomeView::clientWorkspaceMain(const DesktopWorkspaceSnapshot& /*workspace*/,
                                        const WorkspaceInputs& inputs) const {
    ClientWorkspacePage page;
    page.endTitle = Strings::endConnection();
    AppFeatureList::clientPage(*this, page, inputs);
    return page;
}

} // namespace quandrel
