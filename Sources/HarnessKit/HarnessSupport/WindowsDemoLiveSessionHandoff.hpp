#pragma once

// The live-session hand-off a Windows host's tooling writes before a live demo:
// where the host is, its two ports, one lane per feature with what the Mac should
// expect, the permission gates and the Apple side's next step. The Mac only reads
// it: each record decodes itself strictly and compares its texts as Unicode text.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Json/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct WindowsMvpLiveSessionHost {
    std::string name;
    std::string preferredAddress;
    std::vector<std::string> addressCandidates;
    std::string project;

    static WindowsMvpLiveSessionHost fromJson(const platform::Json& value);
    bool operator==(const WindowsMvpLiveSessionHost& other) const;
};

struct WindowsMvpLiveSessionPorts {
    std::int64_t pairing = 0;
    std::int64_t displayFrame = 0;

    static WindowsMvpLiveSessionPorts fromJson(const platform::Json& value);
    bool operator==(const WindowsMvpLiveSessionPorts& other) const;
};

struct WindowsMvpLiveSessionChallenge {
    std::string pairingId;
    std::string pinDisplay; // text: leading zeros stay
    std::string hostState;

    static WindowsMvpLiveSessionChallenge fromJson(const platform::Json& value);
    bool operator==(const WindowsMvpLiveSessionChallenge& other) const;
};

struct WindowsMvpLiveSessionClipboardArtifact {
    std::string type;
    std::string sessionId;
    std::string clipboardId;
    std::string format;
    bool userActionRequired = false;

    static WindowsMvpLiveSessionClipboardArtifact fromJson(const platform::Json& value);
    bool operator==(const WindowsMvpLiveSessionClipboardArtifact& other) const;
};

// The frame a lane's server sends. A frame that only exists once the host captures
// its screen announces no size: width, height and byteLength absent or null are 0.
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

    WindowsMvpLiveSessionDisplayFrame() = default;
    WindowsMvpLiveSessionDisplayFrame(std::string sessionId, std::string streamId, std::int64_t frameIndex,
                                      std::int64_t width, std::int64_t height, std::string codec,
                                      std::string pixelFormat, std::int64_t byteLength,
                                      std::optional<std::string> marker, std::optional<std::string> source);

    // Both dimensions announced: greater than 0.
    bool hasConcreteDimensions() const { return width > 0 && height > 0; }
    bool hasConcreteByteLength() const { return byteLength > 0; }

    static WindowsMvpLiveSessionDisplayFrame fromJson(const platform::Json& value);
    bool operator==(const WindowsMvpLiveSessionDisplayFrame& other) const;
};

struct WindowsMvpLiveSessionLane {
    std::string name;
    std::string status;
    std::string windowsCommand;
    std::string windowsCommandFile;
    std::optional<std::string> appleTarget; // host, a colon and a port; "" stays present
    std::optional<WindowsMvpLiveSessionChallenge> expectedChallenge;
    std::optional<WindowsMvpLiveSessionClipboardArtifact> expectedArtifact;
    std::optional<WindowsMvpLiveSessionDisplayFrame> expectedFrame;

    static WindowsMvpLiveSessionLane fromJson(const platform::Json& value);
    bool operator==(const WindowsMvpLiveSessionLane& other) const;
};

struct WindowsMvpLiveSessionAppleNext {
    std::string recommendedTask;
    std::string readArtifact;
    std::string expectedFlow;

    static WindowsMvpLiveSessionAppleNext fromJson(const platform::Json& value);
    bool operator==(const WindowsMvpLiveSessionAppleNext& other) const;
};

struct WindowsMvpLiveSessionHandoff {
    std::string marker;
    std::string generatedAtUtc; // held as text, never parsed as a date
    WindowsMvpLiveSessionHost host;
    WindowsMvpLiveSessionPorts ports;
    std::vector<WindowsMvpLiveSessionLane> lanes;
    std::vector<std::string> permissionGates;
    WindowsMvpLiveSessionAppleNext appleNext;

    static WindowsMvpLiveSessionHandoff fromJson(const platform::Json& value);
    // The whole document, read through the bounded harness reader.
    static WindowsMvpLiveSessionHandoff decode(ByteView bytes);
    bool operator==(const WindowsMvpLiveSessionHandoff& other) const;
};

} // namespace quandrel
