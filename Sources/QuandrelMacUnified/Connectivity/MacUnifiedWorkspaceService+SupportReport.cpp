// The Mac's side of the support contribution exchange: asking the mobile peer of
// the workspace this Mac hosts for its redacted contribution to a report, waiting
// at most eight seconds for it, judging contributions as they arrive, and passing
// on the peer's pending-incident notices.
//
// At most one request waits. Its continuation sits in the pending slot, which
// only the request puts there and only the path that resumes it empties, in the
// same critical section as it reads it: every request is resumed exactly once,
// and always with no lock held.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Process/Process.hpp"
#include "Platform/Text/Text.hpp"

#include <typeinfo>

namespace quandrel {

namespace {

using WireError = MacUnifiedWorkspaceWireError;
using Contribution = SupportReportContribution;

constexpr std::string_view notOwnedText = "The support contribution is not owned by the current Workspace.";

bool isMobile(const std::optional<MacWorkspacePeer>& peer) {
    return peer && (peer->platform() == MacWorkspacePlatform::iPadOS ||
                    peer->platform() == MacWorkspacePlatform::android);
}

// The contribution names the platform of the peer it came from.
bool sourceMatchesPeer(std::string_view sourcePlatform, MacWorkspacePlatform peer) {
    switch (peer) {
    case MacWorkspacePlatform::iPadOS:
        return sourcePlatform == "ios" || sourcePlatform == "ipados";
    case MacWorkspacePlatform::android:
        return sourcePlatform == "android";
    case MacWorkspacePlatform::windows:
    case MacWorkspacePlatform::macOS:
        break;
    }
    return false;
}

DiagnosticDetails receivedDetails(const Contribution& contribution) {
    return {{"source_platform", contribution.sourcePlatform},
            {"event_count", platform::decimal(contribution.diagnostics.eventCount)}};
}

// The caller's completion, called once: with what resumed the request, or with
// nothing when the request is dropped unresumed (the service went away with it).
class SupportContributionResumption {
public:
    using Completion = MacUnifiedWorkspaceService::SupportContributionContinuation;
    using EndRow = std::function<void(bool received)>;

    SupportContributionResumption(Completion completion, EndRow endRow)
        : completion_(std::move(completion)), endRow_(std::move(endRow)) {}
    SupportContributionResumption(const SupportContributionResumption&) = delete;
    SupportContributionResumption& operator=(const SupportContributionResumption&) = delete;
    ~SupportContributionResumption() {
        if (!taken() && completion_) {
            try {
                completion_(std::nullopt);
            } catch (...) {
                // A completion that throws has nobody left to tell.
            }
        }
    }

    // Whoever ends the request, the request goes on on the shared pool, never on
    // the connection's queue or the deadline's thread.
    void resume(std::optional<Contribution> contribution) {
        if (taken()) {
            return;
        }
        platform::dispatchGlobal(platform::QualityOfService::userInitiated,
                                 [endRow = std::move(endRow_), completion = std::move(completion_),
                                  contribution = std::move(contribution)]() mutable {
                                     endRow(contribution.has_value());
                                     if (completion) {
                                         completion(std::move(contribution));
                                     }
                                 });
    }

private:
    bool taken() {
        std::lock_guard guard(lock_);
        return std::exchange(resumed_, true);
    }

    std::mutex lock_;
    bool resumed_ = false;
    Completion completion_;
    EndRow endRow_;
};

} // namespace

void MacUnifiedWorkspaceService::requestMobileSupportContribution(
    std::string reportID, SupportContributionContinuation completion) {
    platform::dispatchGlobal(platform::QualityOfService::userInitiated,
                             [self = shared_from_this(), reportID = std::move(reportID),
                              completion = std::move(completion)]() mutable {
                                 self->beginMobileSupportContribution(reportID, std::move(completion));
                             });
}

void MacUnifiedWorkspaceService::beginMobileSupportContribution(const std::string& reportID,
                                                                SupportContributionContinuation completion) {
    const auto workspace = coordinator_->current();
    const auto refuse = [&](std::string_view reasonCode) {
        rejectSupportContribution(reportID, reasonCode, workspace, nullptr);
        if (completion) {
            completion(std::nullopt);
        }
    };
    if (workspace.status != MacDesktopWorkspaceStatus::active) {
        return refuse("workspace_not_active");
    }
    if (workspace.localRole != MacDesktopWorkspaceRole::host) {
        return refuse("mac_not_workspace_host");
    }
    if (!isMobile(workspace.peer)) {
        return refuse("mobile_peer_unavailable");
    }
    std::optional<MacUnifiedOperationOwner> owner;
    try {
        owner.emplace(workspace, reportID);
    } catch (const std::exception&) {
        return refuse("workspace_owner_unavailable");
    }
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
    }
    if (!connection) {
        return refuse("workspace_connection_unavailable");
    }

    SupportReportContributionRequest request;
    request.type = std::string(MacUnifiedFeatureWireContract::supportReportContributionRequestType);
    request.protocolVersion = std::string(ProtocolConstants::version);
    request.requestID = owner->requestID();
    request.hostDeviceID = owner->hostDeviceID();
    request.clientDeviceID = owner->clientDeviceID();
    request.sessionID = owner->sessionID();
    request.connectionInstanceID = owner->connectionInstanceID();
    request.operationID = owner->operationID();
    request.reportID = reportID;
    request.expiresInSeconds = static_cast<std::int64_t>(supportContributionWait);

    // From here on the request ends with exactly one end row.
    std::weak_ptr<MacUnifiedWorkspaceService> weak = weak_from_this();
    auto resumption = std::make_shared<SupportContributionResumption>(
        std::move(completion), [weak, reportID](bool received) {
            if (const auto self = weak.lock()) {
                if (received) {
                    self->recordDiagnostic("support", "support_contribution_sent", "accepted", "INFO",
                                           reportID);
                } else {
                    self->recordDiagnostic("support", "support_contribution_rejected", "unavailable", "WARN",
                                           reportID);
                }
            }
        });
    SupportContributionContinuation continuation = [resumption](std::optional<Contribution> contribution) {
        resumption->resume(std::move(contribution));
    };

    bool alreadyPending = false;
    {
        std::lock_guard guard(lock_);
        if (pendingSupportReportContribution_) {
            alreadyPending = true;
        } else {
            pendingSupportReportContribution_ = std::make_pair(reportID, continuation);
        }
    }
    if (alreadyPending) {
        rejectSupportContribution(reportID, "support_request_already_pending", workspace, nullptr);
        continuation(std::nullopt);
        return;
    }

    try {
        connection->send(request);
    } catch (const std::exception& error) {
        rejectSupportContribution(reportID, "support_request_send_failed", workspace, &error);
        finishSupportReportContribution(reportID, std::nullopt);
        return;
    }
    // Never cancelled: a request that ended earlier leaves it nothing to finish.
    scheduleAfter(supportContributionWait, [weak, reportID, workspace] {
        if (const auto self = weak.lock()) {
            if (self->finishSupportReportContribution(reportID, std::nullopt)) {
                self->rejectSupportContribution(reportID, "mobile_response_timeout", workspace, nullptr);
            }
        }
    });
}

bool MacUnifiedWorkspaceService::finishSupportReportContribution(
    const std::string& reportID, std::optional<SupportReportContribution> contribution) {
    std::optional<std::pair<std::string, SupportContributionContinuation>> pending;
    {
        std::lock_guard guard(lock_);
        if (pendingSupportReportContribution_ && pendingSupportReportContribution_->first == reportID) {
            pending = std::exchange(pendingSupportReportContribution_, std::nullopt);
        }
    }
    if (!pending) {
        return false;
    }
    if (pending->second) {
        pending->second(std::move(contribution));
    }
    return true;
}

void MacUnifiedWorkspaceService::cancelPendingSupportReportContribution() {
    std::optional<std::pair<std::string, SupportContributionContinuation>> pending;
    {
        std::lock_guard guard(lock_);
        pending = std::exchange(pendingSupportReportContribution_, std::nullopt);
    }
    if (pending && pending->second) {
        pending->second(std::nullopt);
    }
}

void MacUnifiedWorkspaceService::rejectSupportContribution(const std::string& reportID,
                                                           std::string_view reasonCode,
                                                           const MacDesktopWorkspaceSnapshot& workspace,
                                                           const std::exception* error) {
    DiagnosticDetails details{
        {"reason_code", std::string(reasonCode)},
        {"workspace_status", std::string(toString(workspace.status))},
        {"local_role", std::string(toString(workspace.localRole))},
        {"peer_platform", workspace.peer ? std::string(toString(workspace.peer->platform())) : "none"},
    };
    if (error != nullptr) {
        details["exception_type"] = platform::demangledName(typeid(*error).name());
    }
    recordDiagnostic("support", "support_contribution_rejected", "unavailable", "WARN", reportID,
                     std::move(details), error);
}

void MacUnifiedWorkspaceService::receiveSupportReportContribution(
    const SupportReportContribution& contribution) {
    try {
        SupportReportContributionValidator::validate(contribution);
        const auto workspace = coordinator_->current();
        MacUnifiedFeatureWireValidator::validate(contribution, workspace);
        if (workspace.localRole != MacDesktopWorkspaceRole::host || !workspace.peer ||
            !sourceMatchesPeer(contribution.sourcePlatform, workspace.peer->platform())) {
            throw WireError::stale(std::string(notOwnedText));
        }
    } catch (const std::exception& error) {
        recordDiagnostic("support", "mobile_contribution_received", "rejected", "WARN", contribution.reportID,
                         receivedDetails(contribution), &error);
        throw;
    }
    const bool resumed = finishSupportReportContribution(
        contribution.reportID, SupportReportContributionValidator::redactingCredentials(contribution));
    // A contribution nobody waits for (any more) is dropped; that is no error.
    recordDiagnostic("support", "mobile_contribution_received", resumed ? "accepted" : "ignored", "INFO",
                     contribution.reportID, receivedDetails(contribution));
}

void MacUnifiedWorkspaceService::receivePendingIncidentNotice(const SupportIncidentPendingNotice& notice) {
    PendingIncidentHandler handler;
    {
        std::lock_guard guard(lock_);
        handler = pendingIncidentHandler_;
    }
    if (handler) {
        handler(notice);
    }
}

} // namespace quandrel
