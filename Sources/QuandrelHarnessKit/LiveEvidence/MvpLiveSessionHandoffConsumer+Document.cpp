// Decoding and equality of the live-session hand-off's records.
#include "QuandrelHarnessKit/LiveEvidence/MvpLiveSessionHandoffConsumer.hpp"

#include "QuandrelHarnessKit/HarnessSupport/HarnessDocument.hpp"

namespace quandrel {

WindowsMvpLiveSessionHost WindowsMvpLiveSessionHost::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpLiveSessionHost out;
    out.name = r.text("name");
    out.preferredAddress = r.text("preferredAddress");
    out.addressCandidates = r.texts("addressCandidates");
    out.project = r.text("project");
    return out;
}

bool WindowsMvpLiveSessionHost::operator==(const WindowsMvpLiveSessionHost& o) const {
    return sameHarnessText(name, o.name) && sameHarnessText(preferredAddress, o.preferredAddress) &&
           sameHarnessText(addressCandidates, o.addressCandidates) && sameHarnessText(project, o.project);
}

WindowsMvpLiveSessionPorts WindowsMvpLiveSessionPorts::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpLiveSessionPorts out;
    out.pairing = r.integer("pairing");
    out.displayFrame = r.integer("displayFrame");
    return out;
}

bool WindowsMvpLiveSessionPorts::operator==(const WindowsMvpLiveSessionPorts& o) const {
    return pairing == o.pairing && displayFrame == o.displayFrame;
}

WindowsMvpLiveSessionChallenge WindowsMvpLiveSessionChallenge::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpLiveSessionChallenge out;
    out.pairingId = r.text("pairingId");
    out.pinDisplay = r.text("pinDisplay");
    out.hostState = r.text("hostState");
    return out;
}

bool WindowsMvpLiveSessionChallenge::operator==(const WindowsMvpLiveSessionChallenge& o) const {
    return sameHarnessText(pairingId, o.pairingId) && sameHarnessText(pinDisplay, o.pinDisplay) &&
           sameHarnessText(hostState, o.hostState);
}

WindowsMvpLiveSessionClipboardArtifact
WindowsMvpLiveSessionClipboardArtifact::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpLiveSessionClipboardArtifact out;
    out.type = r.text("type");
    out.sessionId = r.text("sessionId");
    out.clipboardId = r.text("clipboardId");
    out.format = r.text("format");
    out.userActionRequired = r.boolean("userActionRequired");
    return out;
}

bool WindowsMvpLiveSessionClipboardArtifact::operator==(
    const WindowsMvpLiveSessionClipboardArtifact& o) const {
    return sameHarnessText(type, o.type) && sameHarnessText(sessionId, o.sessionId) &&
           sameHarnessText(clipboardId, o.clipboardId) && sameHarnessText(format, o.format) &&
           userActionRequired == o.userActionRequired;
}

WindowsMvpLiveSessionDisplayFrame::WindowsMvpLiveSessionDisplayFrame(
    std::string sessionId, std::string streamId, std::int64_t frameIndex, std::int64_t width,
    std::int64_t height, std::string codec, std::string pixelFormat, std::int64_t byteLength,
    std::optional<std::string> marker, std::optional<std::string> source)
    : sessionId(std::move(sessionId)), streamId(std::move(streamId)), frameIndex(frameIndex), width(width),
      height(height), codec(std::move(codec)), pixelFormat(std::move(pixelFormat)), byteLength(byteLength),
      marker(std::move(marker)), source(std::move(source)) {}

WindowsMvpLiveSessionDisplayFrame WindowsMvpLiveSessionDisplayFrame::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpLiveSessionDisplayFrame out;
    out.sessionId = r.text("sessionId");
    out.streamId = r.text("streamId");
    out.frameIndex = r.integer("frameIndex");
    out.width = r.integerOrZero("width");
    out.height = r.integerOrZero("height");
    out.codec = r.text("codec");
    out.pixelFormat = r.text("pixelFormat");
    out.byteLength = r.integerOrZero("byteLength");
    out.marker = r.optionalText("marker");
    out.source = r.optionalText("source");
    return out;
}

bool WindowsMvpLiveSessionDisplayFrame::operator==(const WindowsMvpLiveSessionDisplayFrame& o) const {
    return sameHarnessText(sessionId, o.sessionId) && sameHarnessText(streamId, o.streamId) &&
           frameIndex == o.frameIndex && width == o.width && height == o.height &&
           sameHarnessText(codec, o.codec) && sameHarnessText(pixelFormat, o.pixelFormat) &&
           byteLength == o.byteLength && sameHarnessText(marker, o.marker) &&
           sameHarnessText(source, o.source);
}

WindowsMvpLiveSessionLane WindowsMvpLiveSessionLane::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpLiveSessionLane out;
    out.name = r.text("name");
    out.status = r.text("status");
    out.windowsCommand = r.text("windowsCommand");
    out.windowsCommandFile = r.text("windowsCommandFile");
    out.appleTarget = r.optionalText("appleTarget");
    out.expectedChallenge = r.optionalRecord<WindowsMvpLiveSessionChallenge>("expectedChallenge");
    out.expectedArtifact = r.optionalRecord<WindowsMvpLiveSessionClipboardArtifact>("expectedArtifact");
    out.expectedFrame = r.optionalRecord<WindowsMvpLiveSessionDisplayFrame>("expectedFrame");
    return out;
}

bool WindowsMvpLiveSessionLane::operator==(const WindowsMvpLiveSessionLane& o) const {
    return sameHarnessText(name, o.name) && sameHarnessText(status, o.status) &&
           sameHarnessText(windowsCommand, o.windowsCommand) &&
           sameHarnessText(windowsCommandFile, o.windowsCommandFile) &&
           sameHarnessText(appleTarget, o.appleTarget) && expectedChallenge == o.expectedChallenge &&
           expectedArtifact == o.expectedArtifact && expectedFrame == o.expectedFrame;
}

WindowsMvpLiveSessionAppleNext WindowsMvpLiveSessionAppleNext::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpLiveSessionAppleNext out;
    out.recommendedTask = r.text("recommendedTask");
    out.readArtifact = r.text("readArtifact");
    out.expectedFlow = r.text("expectedFlow");
    return out;
}

bool WindowsMvpLiveSessionAppleNext::operator==(const WindowsMvpLiveSessionAppleNext& o) const {
    return sameHarnessText(recommendedTask, o.recommendedTask) &&
           sameHarnessText(readArtifact, o.readArtifact) && sameHarnessText(expectedFlow, o.expectedFlow);
}

WindowsMvpLiveSessionHandoff WindowsMvpLiveSessionHandoff::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpLiveSessionHandoff out;
    out.marker = r.text("marker");
    out.generatedAtUtc = r.text("generatedAtUtc");
    out.host = r.record<WindowsMvpLiveSessionHost>("host");
    out.ports = r.record<WindowsMvpLiveSessionPorts>("ports");
    out.lanes = r.records<WindowsMvpLiveSessionLane>("lanes");
    out.permissionGates = r.texts("permissionGates");
    out.appleNext = r.record<WindowsMvpLiveSessionAppleNext>("appleNext");
    return out;
}

WindowsMvpLiveSessionHandoff WindowsMvpLiveSessionHandoff::decode(ByteView bytes) {
    return fromJson(readHarnessDocument(bytes));
}

bool WindowsMvpLiveSessionHandoff::operator==(const WindowsMvpLiveSessionHandoff& o) const {
    return sameHarnessText(marker, o.marker) && sameHarnessText(generatedAtUtc, o.generatedAtUtc) &&
           host == o.host && ports == o.ports && lanes == o.lanes &&
           sameHarnessText(permissionGates, o.permissionGates) && appleNext == o.appleNext;
}

} // namespace quandrel
