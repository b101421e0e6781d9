#pragma once

// What a Windows live hand-off tells the client to expect: where its pairing and
// display listeners are, the challenge and the first display frame.

#include "Platform/Core/Error.hpp"
#include "HarnessKit/HarnessSupport/WindowsDemoLiveSessionHandoff.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// The first rule a live-session hand-off breaks, for its consumer and for an
// endpoint's text.
class DemoLiveSessionHandoffConsumerError : public Error {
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

    static DemoLiveSessionHandoffConsumerError invalidMarker(std::string marker);
    static DemoLiveSessionHandoffConsumerError missingHostField(std::string field);
    static DemoLiveSessionHandoffConsumerError invalidPort(std::string port);
    static DemoLiveSessionHandoffConsumerError invalidLaneCount(std::int64_t count);
    static DemoLiveSessionHandoffConsumerError
    invalidLaneStatuses(std::map<std::string, std::string> statuses);
    static DemoLiveSessionHandoffConsumerError missingLane(std::string lane);
    static DemoLiveSessionHandoffConsumerError missingCommandFile(std::string lane);
    static DemoLiveSessionHandoffConsumerError invalidCommand(std::string lane);
    static DemoLiveSessionHandoffConsumerError missingAppleTarget(std::string lane);
    static DemoLiveSessionHandoffConsumerError invalidAppleTarget(std::string target);
    static DemoLiveSessionHandoffConsumerError targetPortMismatch(std::string lane);
    static DemoLiveSessionHandoffConsumerError missingExpectedPayload(std::string payload);
    static DemoLiveSessionHandoffConsumerError invalidExpectedPayload(std::string payload);
    static DemoLiveSessionHandoffConsumerError missingPermissionGate(std::string gate);
    static DemoLiveSessionHandoffConsumerError invalidAppleNext(std::string field);
    static DemoLiveSessionHandoffConsumerError duplicatePorts();

    bool operator==(const DemoLiveSessionHandoffConsumerError& other) const {
        return kind == other.kind && text == other.text && count == other.count &&
               laneStatuses == other.laneStatuses;
    }

private:
    DemoLiveSessionHandoffConsumerError(Case kind, std::string text, std::int64_t count,
                                       std::map<std::string, std::string> laneStatuses);
};

// One TCP listener of the Windows host: a host name or IPv4 address, and a port.
struct DemoLiveSessionEndpoint {
    std::string host;
    std::int64_t port = 0;

    // "host:port" with one colon, a host that is not blank (kept as written, blanks
    // included) and a decimal port of 1...65535 with an optional sign. Anything else,
    // an IPv6 literal among it, throws DemoLiveSessionHandoffConsumerError::invalidAppleTarget
    // carrying the whole text.
    static DemoLiveSessionEndpoint parse(std::string_view text);
    // host, ":", port in decimal.
    std::string text() const;

    bool operator==(const DemoLiveSessionEndpoint&) const = default;
};

struct DemoLiveSessionHandoffReadiness {
    std::string overallStatus;
    std::map<std::string, std::string> laneStatuses;
    DemoLiveSessionEndpoint pairingTarget;
    DemoLiveSessionEndpoint displayTarget;
    WindowsDemoLiveSessionChallenge expectedChallenge;
    WindowsDemoLiveSessionClipboardArtifact expectedClipboardArtifact;
    WindowsDemoLiveSessionDisplayFrame expectedDisplayFrame;
    std::vector<std::string> permissionGates;

    std::int64_t laneCount() const { return static_cast<std::int64_t>(laneStatuses.size()); }
    std::int64_t permissionGateCount() const { return static_cast<std::int64_t>(permissionGates.size()); }

    bool operator==(const DemoLiveSessionHandoffReadiness&) const = default;
};

} // namespace quandrel
