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

struct WindowsDemoLiveSessionHost {
    std::string name;
    std::string preferredAddress;
    std::vector<std::string> addressCandidates;
    std::string project;

    static WindowsDemoLiveSessionHost fromJson(const platform::Json& value);
    bool operator==(const WindowsDemoLiveSessionHost& other) const;
};

struct WindowsDemoLiveSessionPorts {
    std::int64_t pairing = 0;
    std::int64_t displayFrame = 0;

    static WindowsDemoLiveSessionPorts fromJson(const platform::Json& value);
    bool operator==(const WindowsDemoLiveSessionPorts& other) const;
};

struct WindowsDemoLiveSessionChallenge {
    std::string pairingId;
    std::string pinDisplay; // text: leading zeros stay
    std::string hostState;

    static WindowsDemoLiveSessionChallenge fromJson(const platform::Json& value);
    bool operator==(const WindowsDemoLiveSessionChallenge& other) const;
};

struct WindowsDemoLiveSessionClipboardArtifact {
    std::string type;
    std::string sessionId;
    std::string clipboardId;
    std::string format;
    bool userActionRequired = false;

    static WindowsDemoLiveSessionClipboardArtifact fromJson(const platform::Json& value);
    bool operator==(const WindowsDemoLiveSessionClipboardArtifact& other) const;
};

// The frame a lane's server sends. A frame that only exists once the host captures
// its screen announces no size: width, height and byteLength absent or null are 0.
struct WindowsDemoLiveSessionDisplayFrame {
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

    WindowsDemoLiveSessionDisplayFrame() = default;
    WindowsDemoLiveSessionDisplayFrame(std::string sessionId, std::string streamId, std::int64_t frameIndex,
                                      std::int64_t width, std::int64_t height, std::string codec,
                                      std::string pixelFormat, std::int64_t byteLength,
                                      std::optional<std::string> marker, std::optional<std::string> source);

    // Both dimensions announced: greater than 0.
    bool hasConcreteDimensions() const { return width > 0 && height > 0; }
    bool hasConcreteByteLength() const { return byteLength > 0; }

    static WindowsDemoLiveSessionDisplayFrame fromJson(const platform::Json& value);
    bool operator==(const WindowsDemoLiveSessionDisplayFrame& other) const;
};

struct WindowsDemoLiveSessionLane {
    std::string name;
    std::string status;
    std::string windowsCommand;
    std::string windowsCommandFile;
    std::optional<std::string> appleTarget; // host, a colon and a port; "" stays present
    std::optional<WindowsDemoLiveSessionChallenge> expectedChallenge;
    std::optional<WindowsDemoLiveSessionClipboardArtifact> expectedArtifact;
    std::optional<WindowsDemoLiveSessionDisplayFrame> expectedFrame;

    static WindowsDemoLiveSessionLane fromJson(const platform::Json& value);
    bool operator==(const WindowsDemoLiveSessionLane& other) const;
};

struct WindowsDemoLiveSessionAppleNext {
    std::string recommendedTask;
    std::string readArtifact;
    std::string expectedFlow;

    static WindowsDemoLiveSessionAppleNext fromJson(const platform::Json& value);
    bool operator==(const WindowsDemoLiveSessionAppleNext& other) const;
};

struct WindowsDemoLiveSessionHandoff {
    std::string marker;
    std::string generatedAtUtc; // held as text, never parsed as a date
    WindowsDemoLiveSessionHost host;
    WindowsDemoLiveSessionPorts ports;
    std::vector<WindowsDemoLiveSessionLane> lanes;
    std::vector<std::string> permissionGates;
    WindowsDemoLiveSessionAppleNext appleNext;

    static WindowsDemoLiveSessionHandoff fromJson(const platform::Json& value);
    // The whole document, read through the bounded harness reader.
    static WindowsDemoLiveSessionHandoff decode(ByteView bytes);
    bool operator==(const WindowsDemoLiveSessionHandoff& other) const;
};

} // namespace quandrel
