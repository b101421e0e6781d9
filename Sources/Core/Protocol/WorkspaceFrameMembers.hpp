#pragma once

// The members of the five frames that open, confirm, cancel and
// end a workspace. The host's frames and the tablet client's are both made of
// them, so the two sides read and write exactly the same keys (their wire tables
// are in +Fields.hpp).

#include "QuandrelApple/Protocol/WorkspaceEntryIntent.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace quandrel {

struct AppleWorkspaceRequestMembers {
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

    bool operator==(const AppleWorkspaceRequestMembers&) const = default;
};

struct AppleWorkspaceStateMembers {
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

    bool operator==(const AppleWorkspaceStateMembers&) const = default;
};

struct AppleWorkspaceConfirmMembers {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string challenge;
    bool confirmed = false;

    bool operator==(const AppleWorkspaceConfirmMembers&) const = default;
};

struct AppleWorkspaceCancelMembers {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;

    bool operator==(const AppleWorkspaceCancelMembers&) const = default;
};

struct AppleWorkspaceEndMembers {
    std::string type;
    std::string protocolVersion;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string endedByDeviceID;

    bool operator==(const AppleWorkspaceEndMembers&) const = default;
};

} // namespace quandrel
