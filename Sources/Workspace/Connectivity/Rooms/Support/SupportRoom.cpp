// The support contribution exchange and the pending-incident notices: the
// request, its deadline, the judging of what arrives, and the hand-off to the
// handler.

#include "Workspace/Connectivity/Rooms/Support/SupportRoom.hpp"

#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Process/Process.hpp"
#include "Platform/Text/Text.hpp"

#include "Workspace/Features/FeatureWireContracts+Validator.hpp"
#include "Workspace/Workspace/WorkspaceWireContracts.hpp"

#include <memory>
#include <mutex>
#include <typeinfo>

namespace quandrel {

namespace {

using WireError = WorkspaceWireError;
using Contribution = SupportReportContribution;

constexpr std::string_view notOwnedText = "The support contribution is not owned by the current Workspace.";

bool isMobile(const std::optional<WorkspacePeer>& peer) {
    return peer && (peer->platform() == WorkspacePlatform::iPadOS ||
                    peer->platform() == WorkspacePlatform::android);
}

// The contribution names the platform of the peer it came from.
bool sourceMatchesPeer(std::string_view sourcePlatform, WorkspacePlatform peer) {
    switch (peer) {
    case WorkspacePlatform::iPadOS:
        return sourcePlatform == "ios" || sourcePlatform == "ipados";
    case WorkspacePlatform::android:
        return sourcePlatform == "android";
    case WorkspacePlatform::windows:
    case WorkspacePlatform::macOS:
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
    using Completion = SupportRoom::Continuation;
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

void SupportRoom::requestContribution(std::string reportID, Continuation completion) {
    platform::dispatchGlobal(platform::QualityOfService::userInitiated,
                             // The service, and so this room, stays until the request began.
                             [host = host_.weakHost().lock(), this, reportID = std::move(reportID),
                              completion = std::move(completion)]() mutable {
                                 beginContribution(reportID, std::move(completion));
                             });
}

void SupportRoom::beginContribution(const std::string& reportID, Continuation completion) {
    const auto workspace = host_.coordinator().current();
    const auto refuse = [&](std::string_view reasonCode) {
        rejectContribution(reportID, reasonCode, workspace, nullptr);
        if (completion) {
            completion(std::nullopt);
        }
    };
    if (workspace.status != DesktopWorkspaceStatus::active) {
        return refuse("workspace_not_active");
    }
    if (workspace.localRole != DesktopWorkspaceRole::host) {
        return refuse("mac_not_workspace_host");
    }
    if (!isMobile(workspace.peer)) {
        return refuse("mobile_peer_unavailable");
    }
    std::optional<OperationOwner> owner;
    try {
        owner.emplace(workspace, reportID);
    } catch (const std::exception&) {
        return refuse("workspace_owner_unavailable");
    }
    const auto connection = host_.activeConnection();
    if (!connection) {
        return refuse("workspace_connection_unavailable");
    }

    SupportReportContributionRequest request;
    request.type = std::string(FeatureWireContract::supportReportContributionRequestType);
    request.protocolVersion = std::string(ProtocolConstants::version);
    request.requestID = owner->requestID();
    request.hostDeviceID = owner->hostDeviceID();
    request.clientDeviceID = owner->clientDeviceID();
    request.sessionID = owner->sessionID();
    request.connectionInstanceID = owner->connectionInstanceID();
    request.operationID = owner->operationID();
    request.reportID = reportID;
    request.expiresInSeconds = static_cast<std::int64_t>(contributionWait);

    // From here on the request ends with exactly one end row.
    std::weak_ptr<WorkspaceRoomHost> weak = host_.weakHost();
    auto resumption = std::make_shared<SupportContributionResumption>(
        std::move(completion), [weak, reportID](bool received) {
            if (const auto host = weak.lock()) {
                if (received) {
                    host->recordDiagnostic("support", "support_contribution_sent", "accepted", "INFO",
                                           reportID);
                } else {
                    host->recordDiagnostic("support", "support_contribution_rejected", "unavailable", "WARN",
                                           reportID);
                }
            }
        });
    Continuation continuation = [resumption](std::optional<Contribution> contribution) {
        resumption->resume(std::move(contribution));
    };

    bool alreadyPending = false;
    {
        std::lock_guard guard(host_.serviceLock());
        if (pending_) {
            alreadyPending = true;
        } else {
            pending_ = std::make_pair(reportID, continuation);
        }
    }
    if (alreadyPending) {
        rejectContribution(reportID, "support_request_already_pending", workspace, nullptr);
        continuation(std::nullopt);
        return;
    }

    try {
        connection->send(request);
    } catch (const std::exception& error) {
        rejectContribution(reportID, "support_request_send_failed", workspace, &error);
        finishContribution(reportID, std::nullopt);
        return;
    }
    // Never cancelled: a request that ended earlier leaves it nothing to finish.
    host_.scheduleAfter(contributionWait, [weak, this, reportID, workspace] {
        if (const auto host = weak.lock()) {
            if (finishContribution(reportID, std::nullopt)) {
                rejectContribution(reportID, "mobile_response_timeout", workspace, nullptr);
            }
        }
    });
}

bool SupportRoom::finishContribution(const std::string& reportID,
                                               std::optional<SupportReportContribution> contribution) {
    std::optional<std::pair<std::string, Continuation>> pending;
    {
        std::lock_guard guard(host_.serviceLock());
        if (pending_ && pending_->first == reportID) {
            pending = std::exchange(pending_, std::nullopt);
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

void SupportRoom::cancelPendingContribution() {
    std::optional<std::pair<std::string, Continuation>> pending;
    {
        std::lock_guard guard(host_.serviceLock());
        pending = std::exchange(pending_, std::nullopt);
    }
    if (pending && pending->second) {
        pending->second(std::nullopt);
    }
}

void SupportRoom::rejectContribution(const std::string& reportID, std::string_view reasonCode,
                                               const DesktopWorkspaceSnapshot& workspace,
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
    host_.recordDiagnostic("support", "support_contribution_rejected", "unavailable", "WARN", reportID,
                           std::move(details), error);
}

bool SupportRoom::receive(const SupportReportContributionRequest&) {
    throw WorkspaceWireError::stale("Only the desktop Host may request a support contribution.");
}

void SupportRoom::receiveContribution(const SupportReportContribution& contribution) {
    try {
        SupportReportContributionValidator::validate(contribution);
        const auto workspace = host_.coordinator().current();
        FeatureWireValidator::validate(contribution, workspace);
        if (workspace.localRole != DesktopWorkspaceRole::host || !workspace.peer ||
            !sourceMatchesPeer(contribution.sourcePlatform, workspace.peer->platform())) {
            throw WireError::stale(std::string(notOwnedText));
        }
    } catch (const std::exception& error) {
        host_.recordDiagnostic("support", "mobile_contribution_received", "rejected", "WARN",
                               contribution.reportID, receivedDetails(contribution), &error);
        throw;
    }
    const bool resumed = finishContribution(
        contribution.reportID, SupportReportContributionValidator::redactingCredentials(contribution));
    // A contribution nobody waits for (any more) is dropped; that is no error.
    host_.recordDiagnostic("support", "mobile_contribution_received", resumed ? "accepted" : "ignored",
                           "INFO", contribution.reportID, receivedDetails(contribution));
}

void SupportRoom::receivePendingIncidentNotice(const SupportIncidentPendingNotice& notice) {
    PendingIncidentHandler handler;
    {
        std::lock_guard guard(host_.serviceLock());
        handler = pendingIncidentHandler_;
    }
    if (handler) {
        handler(notice);
    }
}

} // namespace quandrel
