// Decoding and equality of the launchpad's records; its host and pairing endpoint
// are the demo package's own records.
#include "QuandrelHarnessKit/HarnessSupport/WindowsMvpDemoPackage.hpp"

#include "QuandrelHarnessKit/HarnessSupport/HarnessDocument.hpp"

namespace quandrel {

constexpr std::tuple mvpLaunchpadPackageFields{
    harnessField("marker", &WindowsMvpLaunchpadPackage::marker),
    harnessField("json", &WindowsMvpLaunchpadPackage::json),
    harnessField("markdown", &WindowsMvpLaunchpadPackage::markdown),
    harnessField("generatedFrom", &WindowsMvpLaunchpadPackage::generatedFrom),
};

WindowsMvpLaunchpadPackage WindowsMvpLaunchpadPackage::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpLaunchpadPackageFields);
}

bool WindowsMvpLaunchpadPackage::operator==(const WindowsMvpLaunchpadPackage& o) const {
    return sameHarnessRecord(*this, o, mvpLaunchpadPackageFields);
}

constexpr std::tuple mvpRealDisplayCaptureEndpointFields{
    harnessField("host", &WindowsMvpRealDisplayCaptureEndpoint::host),
    harnessField("port", &WindowsMvpRealDisplayCaptureEndpoint::port),
    harnessField("command", &WindowsMvpRealDisplayCaptureEndpoint::command),
    harnessField("clientCommand", &WindowsMvpRealDisplayCaptureEndpoint::clientCommand),
};

WindowsMvpRealDisplayCaptureEndpoint
WindowsMvpRealDisplayCaptureEndpoint::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpRealDisplayCaptureEndpointFields);
}

bool WindowsMvpRealDisplayCaptureEndpoint::operator==(const WindowsMvpRealDisplayCaptureEndpoint& o) const {
    return sameHarnessRecord(*this, o, mvpRealDisplayCaptureEndpointFields);
}

constexpr std::tuple mvpRealDisplayCaptureFrameFields{
    harnessField("sessionId", &WindowsMvpRealDisplayCaptureFrame::sessionId),
    harnessField("streamId", &WindowsMvpRealDisplayCaptureFrame::streamId),
    harnessField("frameIndex", &WindowsMvpRealDisplayCaptureFrame::frameIndex),
    harnessField("width", &WindowsMvpRealDisplayCaptureFrame::width),
    harnessField("height", &WindowsMvpRealDisplayCaptureFrame::height),
    harnessField("codec", &WindowsMvpRealDisplayCaptureFrame::codec),
    harnessField("pixelFormat", &WindowsMvpRealDisplayCaptureFrame::pixelFormat),
    harnessField("byteLength", &WindowsMvpRealDisplayCaptureFrame::byteLength),
    harnessField("sha256", &WindowsMvpRealDisplayCaptureFrame::sha256),
};

WindowsMvpRealDisplayCaptureFrame WindowsMvpRealDisplayCaptureFrame::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpRealDisplayCaptureFrameFields);
}

bool WindowsMvpRealDisplayCaptureFrame::operator==(const WindowsMvpRealDisplayCaptureFrame& o) const {
    return sameHarnessRecord(*this, o, mvpRealDisplayCaptureFrameFields);
}

std::vector<std::string> WindowsMvpRealDisplayCaptureArtifacts::requiredPaths() const {
    return {capturedFrameJson, serverJson, clientJson};
}

constexpr std::tuple mvpRealDisplayCaptureArtifactsFields{
    harnessField("capturedFrameJson", &WindowsMvpRealDisplayCaptureArtifacts::capturedFrameJson),
    harnessField("serverJson", &WindowsMvpRealDisplayCaptureArtifacts::serverJson),
    harnessField("serverStderr", &WindowsMvpRealDisplayCaptureArtifacts::serverStderr),
    harnessField("clientJson", &WindowsMvpRealDisplayCaptureArtifacts::clientJson),
};

WindowsMvpRealDisplayCaptureArtifacts
WindowsMvpRealDisplayCaptureArtifacts::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpRealDisplayCaptureArtifactsFields);
}

bool WindowsMvpRealDisplayCaptureArtifacts::operator==(const WindowsMvpRealDisplayCaptureArtifacts& o) const {
    return sameHarnessRecord(*this, o, mvpRealDisplayCaptureArtifactsFields);
}

constexpr std::tuple mvpRealDisplayCaptureFields{
    harnessField("marker", &WindowsMvpRealDisplayCapture::marker),
    harnessField("summary", &WindowsMvpRealDisplayCapture::summary),
    harnessField("log", &WindowsMvpRealDisplayCapture::log),
    harnessField("command", &WindowsMvpRealDisplayCapture::command),
    harnessField("endpoint", &WindowsMvpRealDisplayCapture::endpoint),
    harnessField("frame", &WindowsMvpRealDisplayCapture::frame),
    harnessField("artifacts", &WindowsMvpRealDisplayCapture::artifacts),
    harnessField("appleNext", &WindowsMvpRealDisplayCapture::appleNext),
};

WindowsMvpRealDisplayCapture WindowsMvpRealDisplayCapture::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpRealDisplayCaptureFields);
}

bool WindowsMvpRealDisplayCapture::operator==(const WindowsMvpRealDisplayCapture& o) const {
    return sameHarnessRecord(*this, o, mvpRealDisplayCaptureFields);
}

constexpr std::tuple mvpLaunchpadFields{
    harnessField("marker", &WindowsMvpLaunchpad::marker),
    harnessField("package", &WindowsMvpLaunchpad::package),
    harnessField("host", &WindowsMvpLaunchpad::host),
    harnessField("pairingEndpoint", &WindowsMvpLaunchpad::pairingEndpoint),
    harnessField("realDisplayCapture", &WindowsMvpLaunchpad::realDisplayCapture),
};

WindowsMvpLaunchpad WindowsMvpLaunchpad::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpLaunchpadFields);
}

WindowsMvpLaunchpad WindowsMvpLaunchpad::decode(ByteView bytes) {
    return fromJson(readHarnessDocument(bytes));
}

bool WindowsMvpLaunchpad::operator==(const WindowsMvpLaunchpad& o) const {
    return sameHarnessRecord(*this, o, mvpLaunchpadFields);
}

} // namespace quandrel
