#include "QuandrelMacApp/Support/MacSupportReportViewModel.hpp"

namespace quandrel {

MacSupportReportViewModel::MacSupportReportViewModel(MacSupportReportLaunchContext context,
                                                     std::optional<MacDesktopWorkspaceSnapshot> workspace,
                                                     std::shared_ptr<MacUnifiedDiagnosticLog> diagnostics,
                                                     MobileContributionProvider mobileContributionProvider,
                                                     CurrentWorkspaceProvider currentWorkspaceProvider)
    : context_(std::move(context)), workspace_(std::move(workspace)), diagnostics_(std::move(diagnostics)),
      mobileContributionProvider_(std::move(mobileContributionProvider)),
      currentWorkspaceProvider_(std::move(currentWorkspaceProvider)) {}

void MacSupportReportViewModel::requestMobileContribution(std::string reportID,
                                                          ContributionCompletion completion) const {
    if (!mobileContributionProvider_) {
        if (completion) {
            completion(std::nullopt);
        }
        return;
    }
    mobileContributionProvider_(std::move(reportID), std::move(completion));
}

std::optional<MacDesktopWorkspaceSnapshot> MacSupportReportViewModel::currentWorkspace() const {
    return currentWorkspaceProvider_ ? currentWorkspaceProvider_() : std::nullopt;
}

} // namespace quandrel
