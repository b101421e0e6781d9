// The service's own diagnostic rows: stamped with the current workspace's session
// and run identifiers (the rooms write their detail maps themselves).

#include "Platform/Text/Text.hpp"
#include "Core/Diagnostics/DiagnosticRunID.hpp"
#include "Workspace/Connectivity/WorkspaceService.hpp"

namespace quandrel {

WorkspaceService::RowContext
WorkspaceService::rowContext(DiagnosticDetails& details,
                                       const std::optional<std::string>& correlationID) const {
    // Three identifiers of the snapshot, read in place: a row is written for every
    // refused frame, and a copy of the whole snapshot was much of its cost.
    return coordinator_->inspect([&](const DesktopWorkspaceSnapshot& snapshot) {
        if (const auto runID =
                DiagnosticRunID::make(snapshot.requestID, snapshot.sessionID, snapshot.connectionInstanceID)) {
            details["diagnostic_run_id"] = *runID;
        }
        return RowContext{snapshot.sessionID.value_or("none"),
                          correlationID ? *correlationID : snapshot.requestID.value_or("none")};
    });
}

void WorkspaceService::recordDiagnostic(std::string_view category, std::string_view event,
                                                  std::string_view result, std::string_view level,
                                                  std::optional<std::string> correlationID,
                                                  DiagnosticDetails details, const std::exception* error) {
    const auto context = rowContext(details, correlationID);
    diagnostics_->record(category, event, result, level, context.sessionID, context.correlationID, details,
                         error, now());
}

} // namespace quandrel
