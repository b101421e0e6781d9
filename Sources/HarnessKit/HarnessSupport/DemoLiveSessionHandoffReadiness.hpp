#pragma once

// What a Windows live hand-off tells the client to expect: where its pairing and
// display listeners are, the challenge and the first display frame.

#include "Platform/Core/Error.hpp"
#include "QuandrelHarnessKit/HarnessSupport/WindowsMvpLiveSessionHandoff.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// The first rule a live-session hand-off breaks, for its consumer and for an
// endpoint's text.
class MvpLiveSessionHandoffConsumerError : public Error {
public:
    enum class Case {
        invalidMarker,
        missingHostField,
        invalidPort,
        invalidLaneCount,
        invalidLaneStatuses,
        missingLane,
        missingCommandFile,
        invalidCommand,
        missingAppleTarget,
        invalidAppleTarget,
        targetPortMismatch,
        missingExpectedPayload,
        invalidExpectedPayload,
        missingPermissionGate,
        invalidAppleNext,
        duplicatePorts,
    };

    Case kind = Case::duplicatePorts;
    std::string text;                                // marker, field, lane, target, payload or gate
    std::int64_t count = 0;                          // invalidLaneCount
    std::map<std::string, std::string> laneStatuses; // invalidLaneStatuses

    static MvpLiveSessionHandoffConsumerError invalidMarker(std::string marker);
    static MvpLiveSessionHandoffConsumerError missingHostField(std::string field);
    static MvpLiveSessionHandoffConsumerError invalidPort(std::string port);
    static MvpLiveSessionHandoffConsumerError invalidLaneCount(std::int64_t count);
    static MvpLiveSessionHandoffConsumerError
    invalidLaneStatuses(std::map<std::string, std::string> statuses);
    static MvpLiveSessionHandoffConsumerError missingLane(std::string lane);
    static MvpLiveSessionHandoffConsumerError missingCommandFile(std::string lane);
    static MvpLiveSessionHandoffConsumerError invalidCommand(std::string lane);
    static MvpLiveSessionHandoffConsumerError missingAppleTarget(std::string lane);
    static MvpLiveSessionHandoffConsumerError invalidAppleTarget(std::string target);
    static MvpLiveSessionHandoffConsumerError targetPortMismatch(std::string lane);
    static MvpLiveSessionHandoffConsumerError missingExpectedPayload(std::string payload);
    static MvpLiveSessionHandoffConsumerError invalidExpectedPayload(std::string payload);
    static MvpLiveSessionHandoffConsumerError missingPermissionGate(std::string gate);
    static MvpLiveSessionHandoffConsumerError invalidAppleNext(std::string field);
    static MvpLiveSessionHandoffConsumerError duplicatePorts();

    bool operator==(const MvpLiveSessionHandoffConsumerError& other) const {
        return kind == other.kind && text == other.text && count == other.count &&
               laneStatuses == other.laneStatuses;
    }

private:
    MvpLiveSessionHandoffConsumerError(Case kind, std::string text, std::int64_t count,
                                       std::map<std::string, std::string> laneStatuses);
};

// One TCP listener of the Windows host: a host name or IPv4 address, and a port.
struct MvpLiveSessionEndpoint {
    std::string host;
    std::int64_t port = 0;

    // "host:port" with one colon, a host that is not blank (kept as written, blanks
    // included) and a decimal port of 1...65535 with an optional sign. Anything else,
    // an IPv6 literal among it, throws MvpLiveSessionHandoffConsumerError::invalidAppleTarget
    // carrying the whole text.
    static MvpLiveSessionEndpoint parse(std::string_view text);
    // host, ":", port in decimal.
    std::string text() const;

    bool operator==(const MvpLiveSessionEndpoint&) const = default;
};

struct AppleMvpLiveSessionHandoffReadiness {
    std::string overallStatus;
    std::map<std::string, std::string> laneStatuses;
    MvpLiveSessionEndpoint pairingTarget;
    MvpLiveSessionEndpoint displayTarget;
    WindowsMvpLiveSessionChallenge expectedChallenge;
    WindowsMvpLiveSessionClipboardArtifact expectedClipboardArtifact;
    WindowsMvpLiveSessionDisplayFrame expectedDisplayFrame;
    std::vector<std::string> permissionGates;

    std::int64_t laneCount() const { return static_cast<std::int64_t>(laneStatuses.size()); }
    std::int64_t permissionGateCount() const { return static_cast<std::int64_t>(permissionGates.size()); }

    bool operator==(const AppleMvpLiveSessionHandoffReadiness&) const = default;
};

} // namespace quandrel
