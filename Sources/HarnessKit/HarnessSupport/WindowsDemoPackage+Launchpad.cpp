// Decoding and equality of the launchpad's records; its host and pairing endpoint
// are the demo package's own records.
#include "HarnessKit/HarnessSupport/WindowsDemoPackage.hpp"

#include "HarnessKit/HarnessSupport/HarnessDocument.hpp"

namespace quandrel {

constexpr std::tuple mvpLaunchpadPackageFields{
    harnessField("marker", &WindowsDemoLaunchpadPackage::marker),
    harnessField("json", &WindowsDemoLaunchpadPackage::json),
    harnessField("markdown", &WindowsDemoLaunchpadPackage::markdown),
    harnessField("generatedFrom", &WindowsDemoLaunchpadPackage::generatedFrom),
};

WindowsDemoLaunchpadPackage WindowsDemoLaunchpadPackage::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpLaunchpadPackageFields);
}

bool WindowsDemoLaunchpadPackage::operator==(const WindowsDemoLaunchpadPackage& o) const {
    return sameHarnessRecord(*this, o, mvpLaunchpadPackageFields);
}

constexpr std::tuple mvpRealDisplayCaptureEndpointFields{
    harnessField("host", &WindowsDemoRealDisplayCaptureEndpoint::host),
    harnessField("port", &WindowsDemoRealDisplayCaptureEndpoint::port),
    harnessField("command", &WindowsDemoRealDisplayCaptureEndpoint::command),
    harnessField("clientCommand", &WindowsDemoRealDisplayCaptureEndpoint::clientCommand),
};

WindowsDemoRealDisplayCaptureEndpoint
WindowsDemoRealDisplayCaptureEndpoint::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpRealDisplayCaptureEndpointFields);
}

bool WindowsDemoRealDisplayCaptureEndpoint::operator==(const WindowsDemoRealDisplayCaptureEndpoint& o) const {
    return sameHarnessRecord(*this, o, mvpRealDisplayCaptureEndpointFields);
}

constexpr std::tuple mvpRealDisplayCaptureFrameFields{
    harnessField("sessionId", &WindowsDemoRealDisplayCaptureFrame::sessionId),
    harnessField("streamId", &WindowsDemoRealDisplayCaptureFrame::streamId),
    harnessField("frameIndex", &WindowsDemoRealDisplayCaptureFrame::frameIndex),
    harnessField("width", &WindowsDemoRealDisplayCaptureFrame::width),
    harnessField("height", &WindowsDemoRealDisplayCaptureFrame::height),
    harnessField("codec", &WindowsDemoRealDisplayCaptureFrame::codec),
    harnessField("pixelFormat", &WindowsDemoRealDisplayCaptureFrame::pixelFormat),
    harnessField("byteLength", &WindowsDemoRealDisplayCaptureFrame::byteLength),
    harnessField("sha256", &WindowsDemoRealDisplayCaptureFrame::sha256),
};

WindowsDemoRealDisplayCaptureFrame WindowsDemoRealDisplayCaptureFrame::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpRealDisplayCaptureFrameFields);
}

bool WindowsDemoRealDisplayCaptureFrame::operator==(const WindowsDemoRealDisplayCaptureFrame& o) const {
    return sameHarnessRecord(*this, o, mvpRealDisplayCaptureFrameFields);
}

std::vector<std::string> WindowsDemoRealDisplayCaptureArtifacts::requiredPaths() const {
    return {capturedFrameJson, serverJson, clientJson};
}

constexpr std::tuple mvpRealDisplayCaptureArtifactsFields{
    harnessField("capturedFrameJson", &WindowsDemoRealDisplayCaptureArtifacts::capturedFrameJson),
    harnessField("serverJson", &WindowsDemoRealDisplayCaptureArtifacts::serverJson),
    harnessField("serverStderr", &WindowsDemoRealDisplayCaptureArtifacts::serverStderr),
    harnessField("clientJson", &WindowsDemoRealDisplayCaptureArtifacts::clientJson),
};

WindowsDemoRealDisplayCaptureArtifacts
WindowsDemoRealDisplayCaptureArtifacts::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpRealDisplayCaptureArtifactsFields);
}

bool WindowsDemoRealDisplayCaptureArtifacts::operator==(const WindowsDemoRealDisplayCaptureArtifacts& o) const {
    return sameHarnessRecord(*this, o, mvpRealDisplayCaptureArtifactsFields);
}

constexpr std::tuple mvpRealDisplayCaptureFields{
    harnessField("marker", &WindowsDemoRealDisplayCapture::marker),
    harnessField("summary", &WindowsDemoRealDisplayCapture::summary),
    harnessField("log", &WindowsDemoRealDisplayCapture::log),
    harnessField("command", &WindowsDemoRealDisplayCapture::command),
    harnessField("endpoint", &WindowsDemoRealDisplayCapture::endpoint),
    harnessField("frame", &WindowsDemoRealDisplayCapture::frame),
    harnessField("artifacts", &WindowsDemoRealDisplayCapture::artifacts),
    harnessField("appleNext", &WindowsDemoRealDisplayCapture::appleNext),
};

WindowsDemoRealDisplayCapture WindowsDemoRealDisplayCapture::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpRealDisplayCaptureFields);
}

bool WindowsDemoRealDisplayCapture::operator==(const WindowsDemoRealDisplayCapture& o) const {
    return sameHarnessRecord(*this, o, mvpRealDisplayCaptureFields);
}

constexpr std::tuple mvpLaunchpadFields{
    harnessField("marker", &WindowsDemoLaunchpad::marker),
    harnessField("package", &WindowsDemoLaunchpad::package),
    harnessField("host", &WindowsDemoLaunchpad::host),
    harnessField("pairingEndpoint", &WindowsDemoLaunchpad::pairingEndpoint),
    harnessField("realDisplayCapture", &WindowsDemoLaunchpad::realDisplayCapture),
};

WindowsDemoLaunchpad WindowsDemoLaunchpad::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpLaunchpadFields);
}

WindowsDemoLaunchpad WindowsDemoLaunchpad::decode(ByteView bytes) {
    return fromJson(readHarnessDocument(bytes));
}

bool WindowsDemoLaunchpad::operator==(const WindowsDemoLaunchpad& o) const {
    return sameHarnessRecord(*this, o, mvpLaunchpadFields);
}

} // namespace quandrel
