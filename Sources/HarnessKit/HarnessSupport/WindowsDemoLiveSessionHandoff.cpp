// Decoding and equality of the live-session hand-off's records.
#include "QuandrelHarnessKit/HarnessSupport/WindowsMvpLiveSessionHandoff.hpp"

#include "QuandrelHarnessKit/HarnessSupport/HarnessDocument.hpp"

namespace quandrel {

constexpr std::tuple mvpLiveSessionHostFields{
    harnessField("name", &WindowsMvpLiveSessionHost::name),
    harnessField("preferredAddress", &WindowsMvpLiveSessionHost::preferredAddress),
    harnessField("addressCandidates", &WindowsMvpLiveSessionHost::addressCandidates),
    harnessField("project", &WindowsMvpLiveSessionHost::project),
};

WindowsMvpLiveSessionHost WindowsMvpLiveSessionHost::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpLiveSessionHostFields);
}

bool WindowsMvpLiveSessionHost::operator==(const WindowsMvpLiveSessionHost& o) const {
    return sameHarnessRecord(*this, o, mvpLiveSessionHostFields);
}

constexpr std::tuple mvpLiveSessionPortsFields{
    harnessField("pairing", &WindowsMvpLiveSessionPorts::pairing),
    harnessField("displayFrame", &WindowsMvpLiveSessionPorts::displayFrame),
};

WindowsMvpLiveSessionPorts WindowsMvpLiveSessionPorts::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpLiveSessionPortsFields);
}

bool WindowsMvpLiveSessionPorts::operator==(const WindowsMvpLiveSessionPorts& o) const {
    return sameHarnessRecord(*this, o, mvpLiveSessionPortsFields);
}

constexpr std::tuple mvpLiveSessionChallengeFields{
    harnessField("pairingId", &WindowsMvpLiveSessionChallenge::pairingId),
    harnessField("pinDisplay", &WindowsMvpLiveSessionChallenge::pinDisplay),
    harnessField("hostState", &WindowsMvpLiveSessionChallenge::hostState),
};

WindowsMvpLiveSessionChallenge WindowsMvpLiveSessionChallenge::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpLiveSessionChallengeFields);
}

bool WindowsMvpLiveSessionChallenge::operator==(const WindowsMvpLiveSessionChallenge& o) const {
    return sameHarnessRecord(*this, o, mvpLiveSessionChallengeFields);
}

constexpr std::tuple mvpLiveSessionClipboardArtifactFields{
    harnessField("type", &WindowsMvpLiveSessionClipboardArtifact::type),
    harnessField("sessionId", &WindowsMvpLiveSessionClipboardArtifact::sessionId),
    harnessField("clipboardId", &WindowsMvpLiveSessionClipboardArtifact::clipboardId),
    harnessField("format", &WindowsMvpLiveSessionClipboardArtifact::format),
    harnessField("userActionRequired", &WindowsMvpLiveSessionClipboardArtifact::userActionRequired),
};

WindowsMvpLiveSessionClipboardArtifact
WindowsMvpLiveSessionClipboardArtifact::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpLiveSessionClipboardArtifactFields);
}

bool WindowsMvpLiveSessionClipboardArtifact::operator==(
    const WindowsMvpLiveSessionClipboardArtifact& o) const {
    return sameHarnessRecord(*this, o, mvpLiveSessionClipboardArtifactFields);
}

WindowsMvpLiveSessionDisplayFrame::WindowsMvpLiveSessionDisplayFrame(
    std::string sessionId, std::string streamId, std::int64_t frameIndex, std::int64_t width,
    std::int64_t height, std::string codec, std::string pixelFormat, std::int64_t byteLength,
    std::optional<std::string> marker, std::optional<std::string> source)
    : sessionId(std::move(sessionId)), streamId(std::move(streamId)), frameIndex(frameIndex), width(width),
      height(height), codec(std::move(codec)), pixelFormat(std::move(pixelFormat)), byteLength(byteLength),
      marker(std::move(marker)), source(std::move(source)) {}

constexpr std::tuple mvpLiveSessionDisplayFrameFields{
    harnessField("sessionId", &WindowsMvpLiveSessionDisplayFrame::sessionId),
    harnessField("streamId", &WindowsMvpLiveSessionDisplayFrame::streamId),
    harnessField("frameIndex", &WindowsMvpLiveSessionDisplayFrame::frameIndex),
    harnessIntegerOrZero("width", &WindowsMvpLiveSessionDisplayFrame::width),
    harnessIntegerOrZero("height", &WindowsMvpLiveSessionDisplayFrame::height),
    harnessField("codec", &WindowsMvpLiveSessionDisplayFrame::codec),
    harnessField("pixelFormat", &WindowsMvpLiveSessionDisplayFrame::pixelFormat),
    harnessIntegerOrZero("byteLength", &WindowsMvpLiveSessionDisplayFrame::byteLength),
    harnessField("marker", &WindowsMvpLiveSessionDisplayFrame::marker),
    harnessField("source", &WindowsMvpLiveSessionDisplayFrame::source),
};

WindowsMvpLiveSessionDisplayFrame WindowsMvpLiveSessionDisplayFrame::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpLiveSessionDisplayFrameFields);
}

bool WindowsMvpLiveSessionDisplayFrame::operator==(const WindowsMvpLiveSessionDisplayFrame& o) const {
    return sameHarnessRecord(*this, o, mvpLiveSessionDisplayFrameFields);
}

constexpr std::tuple mvpLiveSessionLaneFields{
    harnessField("name", &WindowsMvpLiveSessionLane::name),
    harnessField("status", &WindowsMvpLiveSessionLane::status),
    harnessField("windowsCommand", &WindowsMvpLiveSessionLane::windowsCommand),
    harnessField("windowsCommandFile", &WindowsMvpLiveSessionLane::windowsCommandFile),
    harnessField("appleTarget", &WindowsMvpLiveSessionLane::appleTarget),
    harnessField("expectedChallenge", &WindowsMvpLiveSessionLane::expectedChallenge),
    harnessField("expectedArtifact", &WindowsMvpLiveSessionLane::expectedArtifact),
    harnessField("expectedFrame", &WindowsMvpLiveSessionLane::expectedFrame),
};

WindowsMvpLiveSessionLane WindowsMvpLiveSessionLane::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpLiveSessionLaneFields);
}

bool WindowsMvpLiveSessionLane::operator==(const WindowsMvpLiveSessionLane& o) const {
    return sameHarnessRecord(*this, o, mvpLiveSessionLaneFields);
}

constexpr std::tuple mvpLiveSessionAppleNextFields{
    harnessField("recommendedTask", &WindowsMvpLiveSessionAppleNext::recommendedTask),
    harnessField("readArtifact", &WindowsMvpLiveSessionAppleNext::readArtifact),
    harnessField("expectedFlow", &WindowsMvpLiveSessionAppleNext::expectedFlow),
};

WindowsMvpLiveSessionAppleNext WindowsMvpLiveSessionAppleNext::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpLiveSessionAppleNextFields);
}

bool WindowsMvpLiveSessionAppleNext::operator==(const WindowsMvpLiveSessionAppleNext& o) const {
    return sameHarnessRecord(*this, o, mvpLiveSessionAppleNextFields);
}

constexpr std::tuple mvpLiveSessionHandoffFields{
    harnessField("marker", &WindowsMvpLiveSessionHandoff::marker),
    harnessField("generatedAtUtc", &WindowsMvpLiveSessionHandoff::generatedAtUtc),
    harnessField("host", &WindowsMvpLiveSessionHandoff::host),
    harnessField("ports", &WindowsMvpLiveSessionHandoff::ports),
    harnessField("lanes", &WindowsMvpLiveSessionHandoff::lanes),
    harnessField("permissionGates", &WindowsMvpLiveSessionHandoff::permissionGates),
    harnessField("appleNext", &WindowsMvpLiveSessionHandoff::appleNext),
};

WindowsMvpLiveSessionHandoff WindowsMvpLiveSessionHandoff::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpLiveSessionHandoffFields);
}

WindowsMvpLiveSessionHandoff WindowsMvpLiveSessionHandoff::decode(ByteView bytes) {
    return fromJson(readHarnessDocument(bytes));
}

bool WindowsMvpLiveSessionHandoff::operator==(const WindowsMvpLiveSessionHandoff& o) const {
    return sameHarnessRecord(*this, o, mvpLiveSessionHandoffFields);
}

} // namespace quandrel
