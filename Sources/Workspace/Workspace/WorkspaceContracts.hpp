#pragma once

#include "Platform/Core/Error.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "Core/Protocol/WorkspaceEntryIntent.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The value model of one workspace on the host side: its status, roles, peer,
// endpoint, lease and the result of every state change.
namespace quandrel {

enum class DesktopWorkspaceStatus {
    idle,
    incoming,
    awaitingHostApproval,
    awaitingClientConfirmation,
    awaitingHostActivation,
    active,
    recovering,
};

namespace DesktopWorkspaceStatuses {
inline constexpr std::array allCases = {
    DesktopWorkspaceStatus::idle,
    DesktopWorkspaceStatus::incoming,
    DesktopWorkspaceStatus::awaitingHostApproval,
    DesktopWorkspaceStatus::awaitingClientConfirmation,
    DesktopWorkspaceStatus::awaitingHostActivation,
    DesktopWorkspaceStatus::active,
    DesktopWorkspaceStatus::recovering,
};
}

std::string_view toString(DesktopWorkspaceStatus status);
std::optional<DesktopWorkspaceStatus> parseDesktopWorkspaceStatus(std::string_view rawValue);

enum class DesktopWorkspaceRole { none, host, client };

namespace DesktopWorkspaceRoles {
inline constexpr std::array allCases = {DesktopWorkspaceRole::none, DesktopWorkspaceRole::host,
                                        DesktopWorkspaceRole::client};
}

std::string_view toString(DesktopWorkspaceRole role);
std::optional<DesktopWorkspaceRole> parseDesktopWorkspaceRole(std::string_view rawValue);

// How the last request or workspace finished; `none` until something finishes.
enum class WorkspaceOutcome { none, denied, cancelled, busy, expired, failed, identityChanged, ended };

namespace WorkspaceOutcomes {
inline constexpr std::array allCases = {
    WorkspaceOutcome::none,
    WorkspaceOutcome::denied,
    WorkspaceOutcome::cancelled,
    WorkspaceOutcome::busy,
    WorkspaceOutcome::expired,
    WorkspaceOutcome::failed,
    WorkspaceOutcome::identityChanged,
    WorkspaceOutcome::ended,
};
}

std::string_view toString(WorkspaceOutcome outcome);
std::optional<WorkspaceOutcome> parseWorkspaceOutcome(std::string_view rawValue);

// Why a request failed, where the outcome alone would not tell a person what to
// do next. Kept beside the snapshot by the service, never written anywhere.
enum class WorkspaceOutcomeCause {
    unspecified,
    hostSkippedPairing,    // the host let this machine in without the code it needs
    pairingCodeMismatch,   // the two ends derived different codes
    heldBack,              // the host holds new pairings from this machine back for a while
    pairingPaused,         // the host paused pairings after too many unfinished ones
    requestExpired,        // nobody answered on the host in time
    connectionLost,        // the connection ended after it was up: before the workspace began, or under it
    networkUnavailable,    // this machine has no network it can use
    invitationUnavailable, // the host no longer honours the QR invitation followed
    requestWithdrawn,      // the host gave this request's place to a device it trusts
    hostReason,            // the host said why in words of its own, for which this side has none
    hostAnsweringRequest,  // the host is answering another device's request
    hostUnderLoad,         // the host let the connection in and closed it before answering: too many asking
    hostUnreachable,       // nothing answered at the host's address within seconds: refused, no route, silent
    hostDidNotAnswer,      // something took the connection and closed it without a word
    // How an established workspace ended, where the other side decided it:
    endedByPeer, // the other device ended it
    peerQuit,    // the other device's application quit
    peerClosed,  // the other device closed the connection without ending it
};

struct WorkspaceOutcomeReason {
    WorkspaceOutcomeReason() = default;
    WorkspaceOutcomeReason(WorkspaceOutcomeCause cause, std::optional<int> retryAfterSeconds,
                              std::optional<std::string> hostMessage = std::nullopt)
        : cause(cause), retryAfterSeconds(retryAfterSeconds), hostMessage(std::move(hostMessage)) {}

    WorkspaceOutcomeCause cause = WorkspaceOutcomeCause::unspecified;
    std::optional<int> retryAfterSeconds;   // heldBack: how long the host said to wait
    std::optional<std::string> hostMessage; // hostReason: the host's words, plain display text
    bool operator==(const WorkspaceOutcomeReason&) const = default;
};

// The device class of a peer. The words travel in requests and trust records: never change them.
enum class WorkspacePlatform { windows, macOS, iPadOS, android };

namespace WorkspacePlatforms {
inline constexpr std::array allCases = {WorkspacePlatform::windows, WorkspacePlatform::macOS,
                                        WorkspacePlatform::iPadOS, WorkspacePlatform::android};
}

std::string_view toString(WorkspacePlatform platform);
std::optional<WorkspacePlatform> parseWorkspacePlatform(std::string_view rawValue);

enum class WorkspaceTransitionCode {
    applied,
    busy,
    invalidRoute,
    invalidState,
    wrongRole,
    staleRequest,
    staleSession,
};

namespace WorkspaceTransitionCodes {
inline constexpr std::array allCases = {
    WorkspaceTransitionCode::applied,      WorkspaceTransitionCode::busy,
    WorkspaceTransitionCode::invalidRoute, WorkspaceTransitionCode::invalidState,
    WorkspaceTransitionCode::wrongRole,    WorkspaceTransitionCode::staleRequest,
    WorkspaceTransitionCode::staleSession,
};
}

std::string_view toString(WorkspaceTransitionCode code);
std::optional<WorkspaceTransitionCode> parseWorkspaceTransitionCode(std::string_view rawValue);

class WorkspaceContractError : public Error {
public:
    enum class Case { emptyValue, invalidCapabilities, invalidChallenge };

    Case kind;
    std::string name; // emptyValue: the missing value's name

    static WorkspaceContractError emptyValue(std::string name);
    static WorkspaceContractError invalidCapabilities();
    static WorkspaceContractError invalidChallenge();

    bool operator==(const WorkspaceContractError& other) const {
        return kind == other.kind && name == other.name;
    }

private:
    WorkspaceContractError(Case c, std::string name, std::string description);
};

// A pairing challenge is exactly six ASCII digits once white space and line
// breaks are trimmed; returns the trimmed challenge, or nothing.
std::optional<std::string> normalizedPairingChallenge(std::string_view challenge);
// The same rule; throws WorkspaceContractError::invalidChallenge.
std::string requirePairingChallenge(std::string_view challenge);

// The device at the other end. Built through the constructor its texts are
// trimmed and non-empty; read from JSON they are kept as written.
class WorkspacePeer {
public:
    // Throws WorkspaceContractError::emptyValue("device ID"), then ("display name").
    WorkspacePeer(std::string_view deviceID, std::string_view displayName, WorkspacePlatform platform);

    // Trims white space and line breaks; throws emptyValue(name) when nothing is left.
    static std::string required(std::string_view value, std::string_view name);

    const std::string& deviceID() const { return deviceID_; }
    const std::string& displayName() const { return displayName_; }
    WorkspacePlatform platform() const { return platform_; }

    bool operator==(const WorkspacePeer&) const = default;

    platform::Json toJson() const;
    static WorkspacePeer fromJson(const platform::Json& json); // throws JsonReadError

private:
    struct Unchecked {};
    WorkspacePeer(Unchecked, std::string deviceID, std::string displayName, WorkspacePlatform platform);

    std::string deviceID_;
    std::string displayName_;
    WorkspacePlatform platform_;
};

// The host endpoint a request addresses. Built through the constructor its
// texts are trimmed and non-empty and its capabilities distinct and sorted.
class WorkspaceEndpointContract {
public:
    // Throws emptyValue("Host device ID" / "endpoint kind" / "session target" / "framing"),
    // then invalidCapabilities, in that order.
    WorkspaceEndpointContract(std::string_view hostDeviceID, std::string_view endpointKind,
                                 std::string_view sessionTarget, std::string_view framing,
                                 const std::vector<std::string>& capabilities);

    const std::string& hostDeviceID() const { return hostDeviceID_; }
    const std::string& endpointKind() const { return endpointKind_; }
    const std::string& sessionTarget() const { return sessionTarget_; }
    const std::string& framing() const { return framing_; }
    const std::vector<std::string>& capabilities() const;

    bool operator==(const WorkspaceEndpointContract& other) const;

    platform::Json toJson() const;
    static WorkspaceEndpointContract fromJson(const platform::Json& json); // throws JsonReadError

private:
    struct Unchecked {};
    WorkspaceEndpointContract(Unchecked, std::string hostDeviceID, std::string endpointKind,
                                 std::string sessionTarget, std::string framing,
                                 std::vector<std::string> capabilities);

    std::string hostDeviceID_;
    std::string endpointKind_;
    std::string sessionTarget_;
    std::string framing_;
    // Shared, never changed: every snapshot of the workspace copies the endpoint, and
    // a host's list has some thirty words.
    std::shared_ptr<const std::vector<std::string>> capabilities_;
};

// The identity of one workspace: two leases name the same workspace exactly when all fields are equal.
struct WorkspaceLease {
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string requestID;
    WorkspaceEndpointContract endpoint;
    std::optional<std::string> sessionID;
    std::optional<std::string> connectionInstanceID;

    bool operator==(const WorkspaceLease&) const = default;

    platform::Json toJson() const;
    static WorkspaceLease fromJson(const platform::Json& json); // throws JsonReadError
};

// The complete value state of the current workspace, or of its absence.
// `localDeviceID` is fixed when the snapshot is made; the coordinator keeps the
// fields consistent with each other.
struct DesktopWorkspaceSnapshot {
    using TimePoint = std::chrono::system_clock::time_point;

    DesktopWorkspaceStatus status = DesktopWorkspaceStatus::idle;
    DesktopWorkspaceRole localRole = DesktopWorkspaceRole::none;
    std::string localDeviceID;
    std::optional<WorkspacePeer> peer;
    std::optional<std::string> hostDeviceID;
    std::optional<std::string> clientDeviceID;
    std::optional<std::string> requestID;
    std::optional<WorkspaceEntryIntent> journeyHint;
    std::optional<WorkspaceEndpointContract> endpoint;
    bool requiresPairing = false;
    std::optional<std::string> pairingChallenge;
    std::optional<TimePoint> pairingExpiresAt;
    bool hostApproved = false;
    bool clientConfirmed = false;
    std::optional<std::string> sessionID;
    std::optional<std::string> connectionInstanceID;
    std::uint64_t stateVersion = 0;
    WorkspaceOutcome lastOutcome = WorkspaceOutcome::none;

    bool operator==(const DesktopWorkspaceSnapshot&) const = default;

    // Present exactly when host, client, request and endpoint are all present; the status is not consulted.
    std::optional<WorkspaceLease> lease() const;
    bool isBusy() const { return status != DesktopWorkspaceStatus::idle; }

    // The local device identifier is kept as given (not trimmed or checked).
    static DesktopWorkspaceSnapshot idle(std::string localDeviceID, std::uint64_t stateVersion,
                                            WorkspaceOutcome outcome);

    // "pairingExpiresAt" is written as RFC 3339 UTC text with nanoseconds.
    platform::Json toJson() const;
    static DesktopWorkspaceSnapshot fromJson(const platform::Json& json); // throws JsonReadError
};

// The result of one state operation: the snapshot after the call (changed only when applied).
struct WorkspaceTransition {
    WorkspaceTransitionCode code = WorkspaceTransitionCode::invalidState;
    DesktopWorkspaceSnapshot snapshot;
    std::string message;

    bool applied() const { return code == WorkspaceTransitionCode::applied; }
    bool operator==(const WorkspaceTransition&) const = default;
};

// Makes the identifiers of requests, sessions and connection instances.
class WorkspaceIDFactory {
public:
    virtual ~WorkspaceIDFactory() = default;
    virtual std::string newRequestID() = 0;
    virtual std::string newSessionID() = 0;
    virtual std::string newConnectionInstanceID() = 0;
};

// "request-", "workspace-" or "connection-" followed by a fresh random UUID in lower case.
class UUIDMacWorkspaceIDFactory final : public WorkspaceIDFactory {
public:
    UUIDMacWorkspaceIDFactory() = default;
    std::string newRequestID() override;
    std::string newSessionID() override;
    std::string newConnectionInstanceID() override;
};

} // namespace quandrel
