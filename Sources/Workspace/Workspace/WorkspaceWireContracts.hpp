#pragma once

#include "Platform/Core/Error.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "Core/Protocol/WorkspaceFrameMembers.hpp"
#include "Core/Protocol/WorkspaceEntryIntent.hpp"
#include "Core/Protocol/WorkspaceOperationHead.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The session frames that open, confirm, cancel, keep alive and end a workspace,
// and the error with which a received frame is refused.
namespace quandrel {

// The rejection of a frame, of a frame that cannot be built, or of a state change
// that no longer fits the current workspace. The description is the text itself.
class WorkspaceWireError : public Error {
public:
    enum class Case { malformed, stale };

    Case kind;
    std::string text;

    static WorkspaceWireError malformed(std::string text);
    static WorkspaceWireError stale(std::string text);

    bool operator==(const WorkspaceWireError& other) const {
        return kind == other.kind && text == other.text;
    }

private:
    WorkspaceWireError(Case c, std::string text);
};

namespace WorkspaceWireContract {
inline constexpr std::string_view requestType = "workspace.request";
inline constexpr std::string_view stateType = "workspace.request.state";
inline constexpr std::string_view confirmType = "workspace.request.confirm";
inline constexpr std::string_view cancelType = "workspace.request.cancel";
inline constexpr std::string_view endType = "workspace.session.end";
inline constexpr std::string_view keepAliveType = "workspace.keepalive";

inline constexpr std::string_view pendingState = "pending";
inline constexpr std::string_view allowedState = "allowed";
inline constexpr std::string_view activeState = "active";
inline constexpr std::string_view deniedState = "denied";
inline constexpr std::string_view busyState = "busy";
inline constexpr std::string_view cancelledState = "cancelled";
inline constexpr std::string_view expiredState = "expired";
inline constexpr std::string_view endedState = "ended";
inline constexpr std::string_view invalidState = "invalid";
inline constexpr std::string_view identityChangedState = "identity_changed";

inline constexpr std::array allStates = {pendingState, allowedState,        activeState,  deniedState,
                                         busyState,    cancelledState,      expiredState, endedState,
                                         invalidState, identityChangedState};

// Why a workspace ends when the application quits under it: the client's end
// frame carries it in "end_reason", the host's "ended" state as its message. A
// peer that does not know the key ignores it and reads a plain end.
inline constexpr std::string_view endReasonKey = "end_reason";
inline constexpr std::string_view applicationQuitEndReason = "application_quit";
} // namespace WorkspaceWireContract

// Each frame: the constructor sets "type" and "protocol_version" and copies the
// rest unchanged; toJson() writes the keys in the order peers write them, leaving
// out absent optionals; fromJson() reads "type" and "protocol_version" as sent
// (the validator judges them) and throws platform::JsonReadError, or
// WorkspaceEntryDecodingError for an unknown journey word.

struct WorkspaceRequestFrame : WorkspaceRequestMembers {
    WorkspaceRequestFrame() = default;

    WorkspaceRequestFrame(std::string requestID, std::string hostDeviceID,
                                    std::string clientDeviceID, std::string clientDisplayName,
                                    std::string clientPlatform, std::string clientBindingKey,
                                    std::optional<std::string> expectedHostBindingKey,
                                    std::string endpointKind, std::string sessionTarget, std::string framing,
                                    std::vector<std::string> endpointCapabilities,
                                    std::vector<std::string> clientCapabilities,
                                    std::optional<std::string> qrInvitation,
                                    std::optional<WorkspaceEntryIntent> journeyHint);

    bool operator==(const WorkspaceRequestFrame&) const = default;
    platform::Json toJson() const;
    static WorkspaceRequestFrame fromJson(const platform::Json& json);
};

struct WorkspaceStateFrame : WorkspaceStateMembers {
    WorkspaceStateFrame() = default;

    WorkspaceStateFrame(std::string requestID, std::string hostDeviceID, std::string clientDeviceID,
                                  std::string state, bool requiresPairing,
                                  std::optional<std::string> challenge,
                                  std::optional<std::int64_t> pairingExpiresAtUnixMS,
                                  std::optional<std::string> hostBindingKey,
                                  std::optional<std::string> sessionID,
                                  std::optional<std::string> connectionInstanceID, std::string message);

    bool operator==(const WorkspaceStateFrame&) const = default;
    platform::Json toJson() const;
    static WorkspaceStateFrame fromJson(const platform::Json& json);
};

struct WorkspaceConfirmFrame : WorkspaceConfirmMembers {
    WorkspaceConfirmFrame() = default;

    WorkspaceConfirmFrame(std::string requestID, std::string hostDeviceID,
                                    std::string clientDeviceID, std::string challenge, bool confirmed);

    bool operator==(const WorkspaceConfirmFrame&) const = default;
    platform::Json toJson() const;
    static WorkspaceConfirmFrame fromJson(const platform::Json& json);
};

struct WorkspaceCancelFrame : WorkspaceCancelMembers {
    WorkspaceCancelFrame() = default;

    WorkspaceCancelFrame(std::string requestID, std::string hostDeviceID,
                                   std::string clientDeviceID);

    bool operator==(const WorkspaceCancelFrame&) const = default;
    platform::Json toJson() const;
    static WorkspaceCancelFrame fromJson(const platform::Json& json);
};

struct WorkspaceEndFrame : WorkspaceEndMembers {
    WorkspaceEndFrame() = default;

    WorkspaceEndFrame(std::string sessionID, std::string connectionInstanceID,
                                std::string endedByDeviceID);

    // Written last when present; a non-text value reads as absent.
    std::optional<std::string> endReason;

    bool operator==(const WorkspaceEndFrame&) const = default;
    platform::Json toJson() const;
    static WorkspaceEndFrame fromJson(const platform::Json& json);
};

struct WorkspaceKeepAliveFrame : WorkspaceFrameHead {
    std::int64_t sentAtUnixMS = 0;

    WorkspaceKeepAliveFrame(std::string requestID, std::string hostDeviceID,
                                      std::string clientDeviceID, std::string sessionID,
                                      std::string connectionInstanceID, std::int64_t sentAtUnixMS);

    bool operator==(const WorkspaceKeepAliveFrame&) const = default;
    platform::Json toJson() const;
    static WorkspaceKeepAliveFrame fromJson(const platform::Json& json);
};

} // namespace quandrel
