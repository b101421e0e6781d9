#pragma once

#include "Platform/Core/Error.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "QuandrelApple/Protocol/WorkspaceEntryIntent.hpp"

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

enum class MacDesktopWorkspaceStatus {
    idle,
    incoming,
    awaitingHostApproval,
    awaitingClientConfirmation,
    awaitingHostActivation,
    active,
    recovering,
};

namespace MacDesktopWorkspaceStatuses {
inline constexpr std::array allCases = {
    MacDesktopWorkspaceStatus::idle,
    MacDesktopWorkspaceStatus::incoming,
    MacDesktopWorkspaceStatus::awaitingHostApproval,
    MacDesktopWorkspaceStatus::awaitingClientConfirmation,
    MacDesktopWorkspaceStatus::awaitingHostActivation,
    MacDesktopWorkspaceStatus::active,
    MacDesktopWorkspaceStatus::recovering,
};
}

std::string_view toString(MacDesktopWorkspaceStatus status);
std::optional<MacDesktopWorkspaceStatus> parseMacDesktopWorkspaceStatus(std::string_view rawValue);

enum class MacDesktopWorkspaceRole { none, host, client };

namespace MacDesktopWorkspaceRoles {
inline constexpr std::array allCases = {MacDesktopWorkspaceRole::none, MacDesktopWorkspaceRole::host,
                                        MacDesktopWorkspaceRole::client};
}

std::string_view toString(MacDesktopWorkspaceRole role);
std::optional<MacDesktopWorkspaceRole> parseMacDesktopWorkspaceRole(std::string_view rawValue);

// How the last request or workspace finished; `none` until something finishes.
enum class MacWorkspaceOutcome { none, denied, cancelled, busy, expired, failed, identityChanged, ended };

namespace MacWorkspaceOutcomes {
inline constexpr std::array allCases = {
    MacWorkspaceOutcome::none,
    MacWorkspaceOutcome::denied,
    MacWorkspaceOutcome::cancelled,
    MacWorkspaceOutcome::busy,
    MacWorkspaceOutcome::expired,
    MacWorkspaceOutcome::failed,
    MacWorkspaceOutcome::identityChanged,
    MacWorkspaceOutcome::ended,
};
}

std::string_view toString(MacWorkspaceOutcome outcome);
std::optional<MacWorkspaceOutcome> parseMacWorkspaceOutcome(std::string_view rawValue);

// Why a request failed, where the outcome alone would not tell a person what to
// do next. Kept beside the snapshot by the service, never written anywhere.
enum class MacWorkspaceOutcomeCause {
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

struct MacWorkspaceOutcomeReason {
    MacWorkspaceOutcomeReason() = default;
    MacWorkspaceOutcomeReason(MacWorkspaceOutcomeCause cause, std::optional<int> retryAfterSeconds,
                              std::optional<std::string> hostMessage = std::nullopt)
        : cause(cause), retryAfterSeconds(retryAfterSeconds), hostMessage(std::move(hostMessage)) {}

    MacWorkspaceOutcomeCause cause = MacWorkspaceOutcomeCause::unspecified;
    std::optional<int> retryAfterSeconds;   // heldBack: how long the host said to wait
    std::optional<std::string> hostMessage; // hostReason: the host's words, plain display text
    bool operator==(const MacWorkspaceOutcomeReason&) const = default;
};

// The device class of a peer. The words travel in requests and trust records: never change them.
enum class MacWorkspacePlatform { windows, macOS, iPadOS, android };

namespace MacWorkspacePlatforms {
inline constexpr std::array allCases = {MacWorkspacePlatform::windows, MacWorkspacePlatform::macOS,
                                        MacWorkspacePlatform::iPadOS, MacWorkspacePlatform::android};
}

std::string_view toString(MacWorkspacePlatform platform);
std::optional<MacWorkspacePlatform> parseMacWorkspacePlatform(std::string_view rawValue);

enum class MacWorkspaceTransitionCode {
    applied,
    busy,
    invalidRoute,
    invalidState,
    wrongRole,
    staleRequest,
    staleSession,
};

namespace MacWorkspaceTransitionCodes {
inline constexpr std::array allCases = {
    MacWorkspaceTransitionCode::applied,      MacWorkspaceTransitionCode::busy,
    MacWorkspaceTransitionCode::invalidRoute, MacWorkspaceTransitionCode::invalidState,
    MacWorkspaceTransitionCode::wrongRole,    MacWorkspaceTransitionCode::staleRequest,
    MacWorkspaceTransitionCode::staleSession,
};
}

std::string_view toString(MacWorkspaceTransitionCode code);
std::optional<MacWorkspaceTransitionCode> parseMacWorkspaceTransitionCode(std::string_view rawValue);

class MacWorkspaceContractError : public Error {
public:
    enum class Case { emptyValue, invalidCapabilities, invalidChallenge };

    Case kind;
    std::string name; // emptyValue: the missing value's name

    static MacWorkspaceContractError emptyValue(std::string name);
    static MacWorkspaceContractError invalidCapabilities();
    static MacWorkspaceContractError invalidChallenge();

    bool operator==(const MacWorkspaceContractError& other) const {
        return kind == other.kind && name == other.name;
    }

private:
    MacWorkspaceContractError(Case c, std::string name, std::string description);
};

// A pairing challenge is exactly six ASCII digits once white space and line
// breaks are trimmed; returns the trimmed challenge, or nothing.
std::optional<std::string> normalizedPairingChallenge(std::string_view challenge);
// The same rule; throws MacWorkspaceContractError::invalidChallenge.
std::string requirePairingChallenge(std::string_view challenge);

// The device at the other end. Built through the constructor its texts are
// trimmed and non-empty; read from JSON they are kept as written.
class MacWorkspacePeer {
public:
    // Throws MacWorkspaceContractError::emptyValue("device ID"), then ("display name").
    MacWorkspacePeer(std::string_view deviceID, std::string_view displayName, MacWorkspacePlatform platform);

    // Trims white space and line breaks; throws emptyValue(name) when nothing is left.
    static std::string required(std::string_view value, std::string_view name);

    const std::string& deviceID() const { return deviceID_; }
    const std::string& displayName() const { return displayName_; }
    MacWorkspacePlatform platform() const { return platform_; }

    bool operator==(const MacWorkspacePeer&) const = default;

    platform::Json toJson() const;
    static MacWorkspacePeer fromJson(const platform::Json& json); // throws JsonReadError

private:
    struct Unchecked {};
    MacWorkspacePeer(Unchecked, std::string deviceID, std::string displayName, MacWorkspacePlatform platform);

    std::string deviceID_;
    std::string displayName_;
    MacWorkspacePlatform platform_;
};

// The host endpoint a request addresses. Built through the constructor its
// texts are trimmed and non-empty and its capabilities distinct and sorted.
class MacWorkspaceEndpointContract {
public:
    // Throws emptyValue("Host device ID" / "endpoint kind" / "session target" / "framing"),
    // then invalidCapabilities, in that order.
    MacWorkspaceEndpointContract(std::string_view hostDeviceID, std::string_view endpointKind,
                                 std::string_view sessionTarget, std::string_view framing,
                                 const std::vector<std::string>& capabilities);

    const std::string& hostDeviceID() const { return hostDeviceID_; }
    const std::string& endpointKind() const { return endpointKind_; }
    const std::string& sessionTarget() const { return sessionTarget_; }
    const std::string& framing() const { return framing_; }
    const std::vector<std::string>& capabilities() const;

    bool operator==(const MacWorkspaceEndpointContract& other) const;

    platform::Json toJson() const;
    static MacWorkspaceEndpointContract fromJson(const platform::Json& json); // throws JsonReadError

private:
    struct Unchecked {};
    MacWorkspaceEndpointContract(Unchecked, std::string hostDeviceID, std::string endpointKind,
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
struct MacWorkspaceLease {
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string requestID;
    MacWorkspaceEndpointContract endpoint;
    std::optional<std::string> sessionID;
    std::optional<std::string> connectionInstanceID;

    bool operator==(const MacWorkspaceLease&) const = default;

    platform::Json toJson() const;
    static MacWorkspaceLease fromJson(const platform::Json& json); // throws JsonReadError
};

// The complete value state of the current workspace, or of its absence.
// `localDeviceID` is fixed when the snapshot is made; the coordinator keeps the
// fields consistent with each other.
struct MacDesktopWorkspaceSnapshot {
    using TimePoint = std::chrono::system_clock::time_point;

    MacDesktopWorkspaceStatus status = MacDesktopWorkspaceStatus::idle;
    MacDesktopWorkspaceRole localRole = MacDesktopWorkspaceRole::none;
    std::string localDeviceID;
    std::optional<MacWorkspacePeer> peer;
    std::optional<std::string> hostDeviceID;
    std::optional<std::string> clientDeviceID;
    std::optional<std::string> requestID;
    std::optional<WorkspaceEntryIntent> journeyHint;
    std::optional<MacWorkspaceEndpointContract> endpoint;
    bool requiresPairing = false;
    std::optional<std::string> pairingChallenge;
    std::optional<TimePoint> pairingExpiresAt;
    bool hostApproved = false;
    bool clientConfirmed = false;
    std::optional<std::string> sessionID;
    std::optional<std::string> connectionInstanceID;
    std::uint64_t stateVersion = 0;
    MacWorkspaceOutcome lastOutcome = MacWorkspaceOutcome::none;

    bool operator==(const MacDesktopWorkspaceSnapshot&) const = default;

    // Present exactly when host, client, request and endpoint are all present; the status is not consulted.
    std::optional<MacWorkspaceLease> lease() const;
    bool isBusy() const { return status != MacDesktopWorkspaceStatus::idle; }

    // The local device identifier is kept as given (not trimmed or checked).
    static MacDesktopWorkspaceSnapshot idle(std::string localDeviceID, std::uint64_t stateVersion,
                                            MacWorkspaceOutcome outcome);

    // "pairingExpiresAt" is written as RFC 3339 UTC text with nanoseconds.
    platform::Json toJson() const;
    static MacDesktopWorkspaceSnapshot fromJson(const platform::Json& json); // throws JsonReadError
};

// The result of one state operation: the snapshot after the call (changed only when applied).
struct MacWorkspaceTransition {
    MacWorkspaceTransitionCode code = MacWorkspaceTransitionCode::invalidState;
    MacDesktopWorkspaceSnapshot snapshot;
    std::string message;

    bool applied() const { return code == MacWorkspaceTransitionCode::applied; }
    bool operator==(const MacWorkspaceTransition&) const = default;
};

// Makes the identifiers of requests, sessions and connection instances.
class MacWorkspaceIDFactory {
public:
    virtual ~MacWorkspaceIDFactory() = default;
    virtual std::string newRequestID() = 0;
    virtual std::string newSessionID() = 0;
    virtual std::string newConnectionInstanceID() = 0;
};

// "request-", "workspace-" or "connection-" followed by a fresh random UUID in lower case.
class UUIDMacWorkspaceIDFactory final : public MacWorkspaceIDFactory {
public:
    UUIDMacWorkspaceIDFactory() = default;
    std::string newRequestID() override;
    std::string newSessionID() override;
    std::string newConnectionInstanceID() override;
};

} // namespace quandrel
