#pragma once

// What a Windows live hand-off tells the client to expect: where its pairing and
// display listeners are, the challenge and the first display frame.

#include "QuandrelApple/LiveEvidence/WindowsMvpLiveSessionHandoff.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct MvpLiveSessionEndpoint {
    std::string host;
    std::int64_t port = 0;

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

    bool operator==(const AppleMvpLiveSessionHandoffReadiness&) const = default;
};

} // namespace quandrel
