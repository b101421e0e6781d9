#pragma once

// The Mac's side of the support contribution exchange: asking the mobile peer of
// the workspace this Mac hosts for its redacted contribution to a report, waiting
// at most eight seconds for it, judging contributions as they arrive, and passing
// on the peer's pending-incident notices.
//
// At most one request waits. Its continuation sits in the pending slot, which
// only the request puts there and only the path that resumes it empties, in the
// same critical section as it reads it (under the service's lock): every request
// is resumed exactly once, and always with no lock held. Requests run on the
// shared pool; frames come on the connection's queue.

#include "Core/Support/SupportReportProtocol+Frames.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceRoomHost.hpp"
#include "Workspace/Connectivity/Rooms/RoomFor.hpp"
#include "Workspace/Connectivity/Rooms/WorkspaceRoom.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quandrel {

class SupportRoom final : public WorkspaceRoom {
public:
    using PendingIncidentHandler = std::function<void(const SupportIncidentPendingNotice&)>;
    // Resumed once: with the peer's contribution, or with none.
    using Continuation = std::function<void(std::optional<SupportReportContribution>)>;

    // How long a contribution request waits for the peer.
    static constexpr double contributionWait = 8.0; // seconds

    explicit SupportRoom(WorkspaceRoomHost& host) : host_(host) {}

    // Asks the mobile peer of the workspace this Mac hosts for its contribution to the
    // report and waits for it. Returns at once; the completion is called exactly once,
    // on another thread, with the contribution or with none (every reason for none is
    // a diagnostic row). It must not throw.
    void requestContribution(std::string reportID, Continuation completion);
    // Resumes the waiting request, if any, with none.
    void cancelPendingContribution();

    // Validates the contribution (its values, the active workspace, the peer's
    // platform) and resumes the request waiting for its report; throws the refusal.
    void receiveContribution(const SupportReportContribution& contribution);
    // Hands the notice to the pending-incident handler, if one is installed.
    void receivePendingIncidentNotice(const SupportIncidentPendingNotice& notice);
    // Under serviceLock().
    void setPendingIncidentHandlerLocked(PendingIncidentHandler handler) {
        pendingIncidentHandler_ = std::move(handler);
    }

    // ---- The feature dispatch's entry: one overload per registered frame; true when
    // the feature snapshot is to be published. Throws the refusals ----

    // Only the desktop host asks for a contribution.
    [[noreturn]] bool receive(const SupportReportContributionRequest& request);
    bool receive(const SupportReportContribution& contribution) {
        receiveContribution(contribution);
        return true;
    }
    bool receive(const SupportIncidentPendingNotice& notice) {
        receivePendingIncidentNotice(notice);
        return true;
    }

    // ---- Its lifecycle steps (WorkspaceRoom) ----

    void connectionDetached() override { cancelPendingContribution(); }

private:
    friend struct FeatureDispatchTestAccess; // tests stand in for a waiting request

    void beginContribution(const std::string& reportID, Continuation completion);
    // Resumes the waiting request of exactly this report (with the contribution or
    // none); true when one waited.
    bool finishContribution(const std::string& reportID,
                            std::optional<SupportReportContribution> contribution);
    // One "support_contribution_rejected" row for a request that ends with the reason.
    void rejectContribution(const std::string& reportID, std::string_view reasonCode,
                            const DesktopWorkspaceSnapshot& workspace, const std::exception* error);

    WorkspaceRoomHost& host_;

    // Guarded by host_.serviceLock().
    std::optional<std::pair<std::string, Continuation>> pending_;
    PendingIncidentHandler pendingIncidentHandler_;
};

template <> struct RoomFor<FeatureRegistry::Support> {
    using type = SupportRoom;
};

} // namespace quandrel
