// Decoding and equality of the launchpad's records; its host and pairing endpoint
// are the demo package's own records.
#include "QuandrelHarnessKit/DemoPackage/MvpLaunchpadRealDisplayConsumer.hpp"

#include "QuandrelHarnessKit/HarnessSupport/HarnessDocument.hpp"

namespace quandrel {

WindowsMvpLaunchpadPackage WindowsMvpLaunchpadPackage::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpLaunchpadPackage out;
    out.marker = r.text("marker");
    out.json = r.text("json");
    out.markdown = r.text("markdown");
    out.generatedFrom = r.text("generatedFrom");
    return out;
}

bool WindowsMvpLaunchpadPackage::operator==(const WindowsMvpLaunchpadPackage& o) const {
    return sameHarnessText(marker, o.marker) && sameHarnessText(json, o.json) &&
           sameHarnessText(markdown, o.markdown) && sameHarnessText(generatedFrom, o.generatedFrom);
}

WindowsMvpRealDisplayCaptureEndpoint
WindowsMvpRealDisplayCaptureEndpoint::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpRealDisplayCaptureEndpoint out;
    out.host = r.text("host");
    out.port = r.integer("port");
    out.command = r.text("command");
    out.clientCommand = r.text("clientCommand");
    return out;
}

bool WindowsMvpRealDisplayCaptureEndpoint::operator==(const WindowsMvpRealDisplayCaptureEndpoint& o) const {
    return sameHarnessText(host, o.host) && port == o.port && sameHarnessText(command, o.command) &&
           sameHarnessText(clientCommand, o.clientCommand);
}

WindowsMvpRealDisplayCaptureFrame WindowsMvpRealDisplayCaptureFrame::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpRealDisplayCaptureFrame out;
    out.sessionId = r.text("sessionId");
    out.streamId = r.text("streamId");
    out.frameIndex = r.integer("frameIndex");
    out.width = r.integer("width");
    out.height = r.integer("height");
    out.codec = r.text("codec");
    out.pixelFormat = r.text("pixelFormat");
    out.byteLength = r.integer("byteLength");
    out.sha256 = r.text("sha256");
    return out;
}

bool WindowsMvpRealDisplayCaptureFrame::operator==(const WindowsMvpRealDisplayCaptureFrame& o) const {
    return sameHarnessText(sessionId, o.sessionId) && sameHarnessText(streamId, o.streamId) &&
           frameIndex == o.frameIndex && width == o.width && height == o.height &&
           sameHarnessText(codec, o.codec) && sameHarnessText(pixelFormat, o.pixelFormat) &&
           byteLength == o.byteLength && sameHarnessText(sha256, o.sha256);
}

std::vector<std::string> WindowsMvpRealDisplayCaptureArtifacts::requiredPaths() const {
    return {capturedFrameJson, serverJson, clientJson};
}

WindowsMvpRealDisplayCaptureArtifacts
WindowsMvpRealDisplayCaptureArtifacts::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpRealDisplayCaptureArtifacts out;
    out.capturedFrameJson = r.text("capturedFrameJson");
    out.serverJson = r.text("serverJson");
    out.serverStderr = r.text("serverStderr");
    out.clientJson = r.text("clientJson");
    return out;
}

bool WindowsMvpRealDisplayCaptureArtifacts::operator==(const WindowsMvpRealDisplayCaptureArtifacts& o) const {
    return sameHarnessText(capturedFrameJson, o.capturedFrameJson) &&
           sameHarnessText(serverJson, o.serverJson) && sameHarnessText(serverStderr, o.serverStderr) &&
           sameHarnessText(clientJson, o.clientJson);
}

WindowsMvpRealDisplayCapture WindowsMvpRealDisplayCapture::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpRealDisplayCapture out;
    out.marker = r.text("marker");
    out.summary = r.text("summary");
    out.log = r.text("log");
    out.command = r.text("command");
    out.endpoint = r.record<WindowsMvpRealDisplayCaptureEndpoint>("endpoint");
    out.frame = r.record<WindowsMvpRealDisplayCaptureFrame>("frame");
    out.artifacts = r.record<WindowsMvpRealDisplayCaptureArtifacts>("artifacts");
    out.appleNext = r.text("appleNext");
    return out;
}

bool WindowsMvpRealDisplayCapture::operator==(const WindowsMvpRealDisplayCapture& o) const {
    return sameHarnessText(marker, o.marker) && sameHarnessText(summary, o.summary) &&
           sameHarnessText(log, o.log) && sameHarnessText(command, o.command) && endpoint == o.endpoint &&
           frame == o.frame && artifacts == o.artifacts && sameHarnessText(appleNext, o.appleNext);
}

WindowsMvpLaunchpad WindowsMvpLaunchpad::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpLaunchpad out;
    out.marker = r.text("marker");
    out.package = r.record<WindowsMvpLaunchpadPackage>("package");
    out.host = r.record<WindowsMvpDemoPackageHost>("host");
    out.pairingEndpoint = r.record<WindowsMvpPairingEndpoint>("pairingEndpoint");
    out.realDisplayCapture = r.record<WindowsMvpRealDisplayCapture>("realDisplayCapture");
    return out;
}

WindowsMvpLaunchpad WindowsMvpLaunchpad::decode(ByteView bytes) {
    return fromJson(readHarnessDocument(bytes));
}

bool WindowsMvpLaunchpad::operator==(const WindowsMvpLaunchpad& o) const {
    return sameHarnessText(marker, o.marker) && package == o.package && host == o.host &&
           pairingEndpoint == o.pairingEndpoint && realDisplayCapture == o.realDisplayCapture;
}

} // namespace quandrel
