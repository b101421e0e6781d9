#pragma once

// The members of the five frames that open, confirm, cancel and
// end a workspace. The host's frames and the tablet client's are both made of
// them, so the two sides read and write exactly the same keys (their wire tables
// are in +Fields.hpp).

#include "Core/Protocol/WorkspaceEntryIntent.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace quandrel {

struct WorkspaceRequestMembers {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string clientDisplayName;
    std::string clientPlatform;
    std::string clientBindingKey;
    std::optional<std::string> expectedHostBindingKey;
    std::string endpointKind;
    std::string sessionTarget;
    std::string framing;
    std::vector<std::string> endpointCapabilities;
    std::vector<std::string> clientCapabilities;
    std::optional<std::string> qrInvitation;
    std::optional<WorkspaceEntryIntent> journeyHint;

    bool operator==(const WorkspaceRequestMembers&) const = default;
};

struct WorkspaceStateMembers {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string state;
    bool requiresPairing = false;
    std::optional<std::string> challenge;
    std::optional<std::int64_t> pairingExpiresAtUnixMS;
    std::optional<std::string> hostBindingKey;
    std::optional<std::string> sessionID;
    std::optional<std::string> connectionInstanceID;
    std::string message;

    bool operator==(const WorkspaceStateMembers&) const = default;
};

struct WorkspaceConfirmMembers {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string challenge;
    bool confirmed = false;

    bool operator==(const WorkspaceConfirmMembers&) const = default;
};

struct WorkspaceCancelMembers {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;

    bool operator==(const WorkspaceCancelMembers&) const = default;
};

struct WorkspaceEndMembers {
    std::string type;
    std::string protocolVersion;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string endedByDeviceID;

    bool operator==(const WorkspaceEndMembers&) const = default;
};

} // namespace quandrel
