#pragma once

// What a Windows live hand-off tells the client to expect: where its pairing and
// display listeners are, the challenge and the first display frame.

#include "QuandrelHarnessKit/LiveEvidence/WindowsMvpLiveSessionHandoff.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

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
