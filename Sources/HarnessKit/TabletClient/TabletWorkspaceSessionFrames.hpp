#pragma once

// The client's five session frames (request, state, confirm, cancel, end) with
// the host's members and keys, and the reference to an earlier workspace that a
// new request may carry.

#include "Platform/Json/JsonFwd.hpp"
#include "Core/Protocol/WorkspaceFrameMembers.hpp"
#include "Core/Protocol/TabletWorkspaceError.hpp"
#include "HarnessKit/TabletClient/TabletWorkspaceEndpoint.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct WorkspaceRecoveryReference {
    std::string requestID;
    std::string sessionID;
    std::string connectionInstanceID;

    bool operator==(const WorkspaceRecoveryReference&) const = default;
    platform::Json toJson() const;
    static WorkspaceRecoveryReference fromJson(const platform::Json& json);
};

// The host reads the same keys without "recovery", which goes before "qr_invitation".
struct TabletWorkspaceRequestFrame : WorkspaceRequestMembers {
    std::optional<WorkspaceRecoveryReference> recovery;

    TabletWorkspaceRequestFrame() = default;
    // Client platform "ipados", the endpoint's host, target and capabilities (as
    // they are), the invitation's identifier, the client's capabilities without
    // duplicates in ascending order.
    TabletWorkspaceRequestFrame(std::string requestID, const TabletWorkspaceEndpoint& endpoint,
                                     const TabletWorkspaceIdentity& identity,
                                     std::optional<std::string> expectedHostBindingKey,
                                     const std::vector<std::string>& clientCapabilities,
                                     std::optional<WorkspaceEntryIntent> journeyHint,
                                     std::optional<WorkspaceRecoveryReference> recovery);

    bool operator==(const TabletWorkspaceRequestFrame&) const = default;
    platform::Json toJson() const;
    static TabletWorkspaceRequestFrame fromJson(const platform::Json& json);
};

// Made only by reading; the ownership checks judge the values.
struct TabletWorkspaceStateFrame : WorkspaceStateMembers {
    bool operator==(const TabletWorkspaceStateFrame&) const = default;
    platform::Json toJson() const;
    static TabletWorkspaceStateFrame fromJson(const platform::Json& json);
};

// The confirm, cancel and end frames always carry their type, "0.1" (and
// "confirmed": true); reading takes only the constructor's inputs.
struct TabletWorkspaceConfirmFrame : WorkspaceConfirmMembers {
    TabletWorkspaceConfirmFrame() = default;
    TabletWorkspaceConfirmFrame(std::string requestID, std::string hostDeviceID,
                                     std::string clientDeviceID, std::string challenge);

    bool operator==(const TabletWorkspaceConfirmFrame&) const = default;
    platform::Json toJson() const;
    static TabletWorkspaceConfirmFrame fromJson(const platform::Json& json);
};

struct TabletWorkspaceCancelFrame : WorkspaceCancelMembers {
    TabletWorkspaceCancelFrame() = default;
    TabletWorkspaceCancelFrame(std::string requestID, std::string hostDeviceID,
                                    std::string clientDeviceID);

    bool operator==(const TabletWorkspaceCancelFrame&) const = default;
    platform::Json toJson() const;
    static TabletWorkspaceCancelFrame fromJson(const platform::Json& json);
};

struct TabletWorkspaceEndFrame : WorkspaceEndMembers {
    TabletWorkspaceEndFrame() = default;
    TabletWorkspaceEndFrame(std::string sessionID, std::string connectionInstanceID,
                                 std::string endedByDeviceID);

    bool operator==(const TabletWorkspaceEndFrame&) const = default;
    platform::Json toJson() const;
    static TabletWorkspaceEndFrame fromJson(const platform::Json& json);
};

} // namespace quandrel
