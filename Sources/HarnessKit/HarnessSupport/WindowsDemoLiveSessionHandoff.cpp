// Decoding and equality of the live-session hand-off's records.
#include "HarnessKit/HarnessSupport/WindowsDemoLiveSessionHandoff.hpp"

#include "HarnessKit/HarnessSupport/HarnessDocument.hpp"

namespace quandrel {

constexpr std::tuple mvpLiveSessionHostFields{
    harnessField("name", &WindowsDemoLiveSessionHost::name),
    harnessField("preferredAddress", &WindowsDemoLiveSessionHost::preferredAddress),
    harnessField("addressCandidates", &WindowsDemoLiveSessionHost::addressCandidates),
    harnessField("project", &WindowsDemoLiveSessionHost::project),
};

WindowsDemoLiveSessionHost WindowsDemoLiveSessionHost::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpLiveSessionHostFields);
}

bool WindowsDemoLiveSessionHost::operator==(const WindowsDemoLiveSessionHost& o) const {
    return sameHarnessRecord(*this, o, mvpLiveSessionHostFields);
}

constexpr std::tuple mvpLiveSessionPortsFields{
    harnessField("pairing", &WindowsDemoLiveSessionPorts::pairing),
    harnessField("displayFrame", &WindowsDemoLiveSessionPorts::displayFrame),
};

WindowsDemoLiveSessionPorts WindowsDemoLiveSessionPorts::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpLiveSessionPortsFields);
}

bool WindowsDemoLiveSessionPorts::operator==(const WindowsDemoLiveSessionPorts& o) const {
    return sameHarnessRecord(*this, o, mvpLiveSessionPortsFields);
}

constexpr std::tuple mvpLiveSessionChallengeFields{
    harnessField("pairingId", &WindowsDemoLiveSessionChallenge::pairingId),
    harnessField("pinDisplay", &WindowsDemoLiveSessionChallenge::pinDisplay),
    harnessField("hostState", &WindowsDemoLiveSessionChallenge::hostState),
};

WindowsDemoLiveSessionChallenge WindowsDemoLiveSessionChallenge::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpLiveSessionChallengeFields);
}

bool WindowsDemoLiveSessionChallenge::operator==(const WindowsDemoLiveSessionChallenge& o) const {
    return sameHarnessRecord(*this, o, mvpLiveSessionChallengeFields);
}

constexpr std::tuple mvpLiveSessionClipboardArtifactFields{
    harnessField("type", &WindowsDemoLiveSessionClipboardArtifact::type),
    harnessField("sessionId", &WindowsDemoLiveSessionClipboardArtifact::sessionId),
    harnessField("clipboardId", &WindowsDemoLiveSessionClipboardArtifact::clipboardId),
    harnessField("format", &WindowsDemoLiveSessionClipboardArtifact::format),
    harnessField("userActionRequired", &WindowsDemoLiveSessionClipboardArtifact::userActionRequired),
};

WindowsDemoLiveSessionClipboardArtifact
WindowsDemoLiveSessionClipboardArtifact::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpLiveSessionClipboardArtifactFields);
}

bool WindowsDemoLiveSessionClipboardArtifact::operator==(
    const WindowsDemoLiveSessionClipboardArtifact& o) const {
    return sameHarnessRecord(*this, o, mvpLiveSessionClipboardArtifactFields);
}

WindowsDemoLiveSessionDisplayFrame::WindowsDemoLiveSessionDisplayFrame(
    std::string sessionId, std::string streamId, std::int64_t frameIndex, std::int64_t width,
    std::int64_t height, std::string codec, std::string pixelFormat, std::int64_t byteLength,
    std::optional<std::string> marker, std::optional<std::string> source)
    : sessionId(std::move(sessionId)), streamId(std::move(streamId)), frameIndex(frameIndex), width(width),
      height(height), codec(std::move(codec)), pixelFormat(std::move(pixelFormat)), byteLength(byteLength),
      marker(std::move(marker)), source(std::move(source)) {}

constexpr std::tuple mvpLiveSessionDisplayFrameFields{
    harnessField("sessionId", &WindowsDemoLiveSessionDisplayFrame::sessionId),
    harnessField("streamId", &WindowsDemoLiveSessionDisplayFrame::streamId),
    harnessField("frameIndex", &WindowsDemoLiveSessionDisplayFrame::frameIndex),
    harnessIntegerOrZero("width", &WindowsDemoLiveSessionDisplayFrame::width),
    harnessIntegerOrZero("height", &WindowsDemoLiveSessionDisplayFrame::height),
    harnessField("codec", &WindowsDemoLiveSessionDisplayFrame::codec),
    harnessField("pixelFormat", &WindowsDemoLiveSessionDisplayFrame::pixelFormat),
    harnessIntegerOrZero("byteLength", &WindowsDemoLiveSessionDisplayFrame::byteLength),
    harnessField("marker", &WindowsDemoLiveSessionDisplayFrame::marker),
    harnessField("source", &WindowsDemoLiveSessionDisplayFrame::source),
};

WindowsDemoLiveSessionDisplayFrame WindowsDemoLiveSessionDisplayFrame::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpLiveSessionDisplayFrameFields);
}

bool WindowsDemoLiveSessionDisplayFrame::operator==(const WindowsDemoLiveSessionDisplayFrame& o) const {
    return sameHarnessRecord(*this, o, mvpLiveSessionDisplayFrameFields);
}

constexpr std::tuple mvpLiveSessionLaneFields{
    harnessField("name", &WindowsDemoLiveSessionLane::name),
    harnessField("status", &WindowsDemoLiveSessionLane::status),
    harnessField("windowsCommand", &WindowsDemoLiveSessionLane::windowsCommand),
    harnessField("windowsCommandFile", &WindowsDemoLiveSessionLane::windowsCommandFile),
    harnessField("appleTarget", &WindowsDemoLiveSessionLane::appleTarget),
    harnessField("expectedChallenge", &WindowsDemoLiveSessionLane::expectedChallenge),
    harnessField("expectedArtifact", &WindowsDemoLiveSessionLane::expectedArtifact),
    harnessField("expectedFrame", &WindowsDemoLiveSessionLane::expectedFrame),
};

WindowsDemoLiveSessionLane WindowsDemoLiveSessionLane::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpLiveSessionLaneFields);
}

bool WindowsDemoLiveSessionLane::operator==(const WindowsDemoLiveSessionLane& o) const {
    return sameHarnessRecord(*this, o, mvpLiveSessionLaneFields);
}

constexpr std::tuple mvpLiveSessionAppleNextFields{
    harnessField("recommendedTask", &WindowsDemoLiveSessionAppleNext::recommendedTask),
    harnessField("readArtifact", &WindowsDemoLiveSessionAppleNext::readArtifact),
    harnessField("expectedFlow", &WindowsDemoLiveSessionAppleNext::expectedFlow),
};

WindowsDemoLiveSessionAppleNext WindowsDemoLiveSessionAppleNext::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpLiveSessionAppleNextFields);
}

bool WindowsDemoLiveSessionAppleNext::operator==(const WindowsDemoLiveSessionAppleNext& o) const {
    return sameHarnessRecord(*this, o, mvpLiveSessionAppleNextFields);
}

constexpr std::tuple mvpLiveSessionHandoffFields{
    harnessField("marker", &WindowsDemoLiveSessionHandoff::marker),
    harnessField("generatedAtUtc", &WindowsDemoLiveSessionHandoff::generatedAtUtc),
    harnessField("host", &WindowsDemoLiveSessionHandoff::host),
    harnessField("ports", &WindowsDemoLiveSessionHandoff::ports),
    harnessField("lanes", &WindowsDemoLiveSessionHandoff::lanes),
    harnessField("permissionGates", &WindowsDemoLiveSessionHandoff::permissionGates),
    harnessField("appleNext", &WindowsDemoLiveSessionHandoff::appleNext),
};

WindowsDemoLiveSessionHandoff WindowsDemoLiveSessionHandoff::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpLiveSessionHandoffFields);
}

WindowsDemoLiveSessionHandoff WindowsDemoLiveSessionHandoff::decode(ByteView bytes) {
    return fromJson(readHarnessDocument(bytes));
}

bool WindowsDemoLiveSessionHandoff::operator==(const WindowsDemoLiveSessionHandoff& o) const {
    return sameHarnessRecord(*this, o, mvpLiveSessionHandoffFields);
}

} // namespace quandrel
