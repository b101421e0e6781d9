#pragma once

// The client's five session frames (request, state, confirm, cancel, end) with
// the host's members and keys, and the reference to an earlier workspace that a
// new request may carry.

#include "Platform/Json/JsonFwd.hpp"
#include "QuandrelApple/Protocol/AppleWorkspaceFrameMembers.hpp"
#include "QuandrelApple/Protocol/IpadUnifiedWorkspaceError.hpp"
#include "QuandrelHarnessKit/TabletClient/IpadUnifiedWorkspaceEndpoint.hpp"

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
struct IpadUnifiedWorkspaceRequestFrame : AppleWorkspaceRequestMembers {
    std::optional<WorkspaceRecoveryReference> recovery;

    IpadUnifiedWorkspaceRequestFrame() = default;
    // Client platform "ipados", the endpoint's host, target and capabilities (as
    // they are), the invitation's identifier, the client's capabilities without
    // duplicates in ascending order.
    IpadUnifiedWorkspaceRequestFrame(std::string requestID, const IpadUnifiedWorkspaceEndpoint& endpoint,
                                     const IpadUnifiedWorkspaceIdentity& identity,
                                     std::optional<std::string> expectedHostBindingKey,
                                     const std::vector<std::string>& clientCapabilities,
                                     std::optional<WorkspaceEntryIntent> journeyHint,
                                     std::optional<WorkspaceRecoveryReference> recovery);

    bool operator==(const IpadUnifiedWorkspaceRequestFrame&) const = default;
    platform::Json toJson() const;
    static IpadUnifiedWorkspaceRequestFrame fromJson(const platform::Json& json);
};

// Made only by reading; the ownership checks judge the values.
struct IpadUnifiedWorkspaceStateFrame : AppleWorkspaceStateMembers {
    bool operator==(const IpadUnifiedWorkspaceStateFrame&) const = default;
    platform::Json toJson() const;
    static IpadUnifiedWorkspaceStateFrame fromJson(const platform::Json& json);
};

// The confirm, cancel and end frames always carry their type, "0.1" (and
// "confirmed": true); reading takes only the constructor's inputs.
struct IpadUnifiedWorkspaceConfirmFrame : AppleWorkspaceConfirmMembers {
    IpadUnifiedWorkspaceConfirmFrame() = default;
    IpadUnifiedWorkspaceConfirmFrame(std::string requestID, std::string hostDeviceID,
                                     std::string clientDeviceID, std::string challenge);

    bool operator==(const IpadUnifiedWorkspaceConfirmFrame&) const = default;
    platform::Json toJson() const;
    static IpadUnifiedWorkspaceConfirmFrame fromJson(const platform::Json& json);
};

struct IpadUnifiedWorkspaceCancelFrame : AppleWorkspaceCancelMembers {
    IpadUnifiedWorkspaceCancelFrame() = default;
    IpadUnifiedWorkspaceCancelFrame(std::string requestID, std::string hostDeviceID,
                                    std::string clientDeviceID);

    bool operator==(const IpadUnifiedWorkspaceCancelFrame&) const = default;
    platform::Json toJson() const;
    static IpadUnifiedWorkspaceCancelFrame fromJson(const platform::Json& json);
};

struct IpadUnifiedWorkspaceEndFrame : AppleWorkspaceEndMembers {
    IpadUnifiedWorkspaceEndFrame() = default;
    IpadUnifiedWorkspaceEndFrame(std::string sessionID, std::string connectionInstanceID,
                                 std::string endedByDeviceID);

    bool operator==(const IpadUnifiedWorkspaceEndFrame&) const = default;
    platform::Json toJson() const;
    static IpadUnifiedWorkspaceEndFrame fromJson(const platform::Json& json);
};

} // namespace quandrel
