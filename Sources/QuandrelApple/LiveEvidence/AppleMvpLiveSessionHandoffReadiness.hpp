#pragma once

// What a Windows live hand-off tells the client to expect: where its pairing and
// display listeners are, the challenge and the first display frame.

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

struct WindowsMvpLiveSessionChallenge {
    std::string pairingId;
    std::string pinDisplay;
    std::string hostState;

    bool operator==(const WindowsMvpLiveSessionChallenge&) const = default;
};

struct WindowsMvpLiveSessionClipboardArtifact {
    std::string path;

    bool operator==(const WindowsMvpLiveSessionClipboardArtifact&) const = default;
};

struct WindowsMvpLiveSessionDisplayFrame {
    std::string sessionId;
    std::string streamId;
    std::int64_t frameIndex = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string codec;
    std::string pixelFormat;
    std::int64_t byteLength = 0;
    std::optional<std::string> marker;
    std::optional<std::string> source;

    bool operator==(const WindowsMvpLiveSessionDisplayFrame&) const = default;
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
