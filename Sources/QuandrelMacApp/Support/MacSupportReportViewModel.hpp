#pragma once

// The support report window's model, in the form the application model builds it:
// the report's launch context, the workspace it concerns, the diagnostic log its
// bundle will read, and two providers that reach back into the application model
// (the peer's contribution, the current workspace). It keeps what it was given
// and asks nothing on its own; the window's steps grow from here.

#include "QuandrelApple/Support/SupportReportProtocol+Frames.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedDiagnosticLog.hpp"
#include "QuandrelMacUnified/Support/MacSupportIncidentTracker.hpp"
#include "QuandrelMacUnified/Workspace/WorkspaceContracts.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quandrel {

class MacSupportReportViewModel {
public:
    using ContributionCompletion = std::function<void(std::optional<SupportReportContribution>)>;
    // Asks for the peer's contribution to the report; the completion runs exactly
    // once, on any thread, with none when there is nobody to ask.
    using MobileContributionProvider = std::function<void(std::string reportID, ContributionCompletion)>;
    // The workspace as it is now; call on the application model's executor.
    using CurrentWorkspaceProvider = std::function<std::optional<MacDesktopWorkspaceSnapshot>()>;

    MacSupportReportViewModel(MacSupportReportLaunchContext context,
                              std::optional<MacDesktopWorkspaceSnapshot> workspace,
                              std::shared_ptr<MacUnifiedDiagnosticLog> diagnostics,
                              MobileContributionProvider mobileContributionProvider,
                              CurrentWorkspaceProvider currentWorkspaceProvider);
    MacSupportReportViewModel(const MacSupportReportViewModel&) = delete;
    MacSupportReportViewModel& operator=(const MacSupportReportViewModel&) = delete;

    const MacSupportReportLaunchContext& context() const { return context_; }
    const std::optional<MacDesktopWorkspaceSnapshot>& workspace() const { return workspace_; }
    const std::shared_ptr<MacUnifiedDiagnosticLog>& diagnostics() const { return diagnostics_; }

    // The peer's contribution for `reportID`; none without a provider.
    void requestMobileContribution(std::string reportID, ContributionCompletion completion) const;
    // The current workspace; none without a provider.
    std::optional<MacDesktopWorkspaceSnapshot> currentWorkspace() const;

private:
    MacSupportReportLaunchContext context_;
    std::optional<MacDesktopWorkspaceSnapshot> workspace_;
    std::shared_ptr<MacUnifiedDiagnosticLog> diagnostics_;
    MobileContributionProvider mobileContributionProvider_;
    CurrentWorkspaceProvider currentWorkspaceProvider_;
};

} // namespace quandrel
