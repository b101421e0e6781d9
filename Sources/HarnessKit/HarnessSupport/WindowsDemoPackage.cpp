// Decoding and equality of the demo package's records.
#include "HarnessKit/HarnessSupport/WindowsDemoPackage.hpp"

#include "HarnessKit/HarnessSupport/HarnessDocument.hpp"

namespace quandrel {

constexpr std::tuple mvpDemoPackageHostFields{
    harnessField("deviceId", &WindowsDemoPackageHost::deviceId),
    harnessField("displayName", &WindowsDemoPackageHost::displayName),
    harnessField("serviceName", &WindowsDemoPackageHost::serviceName),
    harnessField("servicePort", &WindowsDemoPackageHost::servicePort),
};

WindowsDemoPackageHost WindowsDemoPackageHost::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpDemoPackageHostFields);
}

bool WindowsDemoPackageHost::operator==(const WindowsDemoPackageHost& o) const {
    return sameHarnessRecord(*this, o, mvpDemoPackageHostFields);
}

constexpr std::tuple mvpPairingEndpointFields{
    harnessField("summary", &WindowsDemoPairingEndpoint::summary),
    harnessField("service", &WindowsDemoPairingEndpoint::service),
    harnessField("hostName", &WindowsDemoPairingEndpoint::hostName),
    harnessField("port", &WindowsDemoPairingEndpoint::port),
    harnessField("deviceId", &WindowsDemoPairingEndpoint::deviceId),
    harnessField("protocol", &WindowsDemoPairingEndpoint::protocolVersion),
};

WindowsDemoPairingEndpoint WindowsDemoPairingEndpoint::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpPairingEndpointFields);
}

bool WindowsDemoPairingEndpoint::operator==(const WindowsDemoPairingEndpoint& o) const {
    return sameHarnessRecord(*this, o, mvpPairingEndpointFields);
}

constexpr std::tuple mvpDemoPackageArtifactsFields{
    harnessField("packageJson", &WindowsDemoPackageArtifacts::packageJson),
    harnessField("packageMarkdown", &WindowsDemoPackageArtifacts::packageMarkdown),
    harnessField("fullStackSummary", &WindowsDemoPackageArtifacts::fullStackSummary),
    harnessField("fullStackMarkdown", &WindowsDemoPackageArtifacts::fullStackMarkdown),
    harnessField("handoffJson", &WindowsDemoPackageArtifacts::handoffJson),
    harnessField("commandCatalogJson", &WindowsDemoPackageArtifacts::commandCatalogJson),
    harnessField("pairingTcpSummary", &WindowsDemoPackageArtifacts::pairingTcpSummary),
    harnessField("clipboardOfferJson", &WindowsDemoPackageArtifacts::clipboardOfferJson),
    harnessField("displayFrameSampleJson", &WindowsDemoPackageArtifacts::displayFrameSampleJson),
    harnessField("displayFrameServeOnceJson", &WindowsDemoPackageArtifacts::displayFrameServeOnceJson),
    harnessField("displayFrameConnectOnceJson", &WindowsDemoPackageArtifacts::displayFrameConnectOnceJson),
    harnessField("dashboardPreliveJson", &WindowsDemoPackageArtifacts::dashboardPreliveJson),
};

WindowsDemoPackageArtifacts WindowsDemoPackageArtifacts::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpDemoPackageArtifactsFields);
}

bool WindowsDemoPackageArtifacts::operator==(const WindowsDemoPackageArtifacts& o) const {
    return sameHarnessRecord(*this, o, mvpDemoPackageArtifactsFields);
}

constexpr std::tuple mvpDemoPackageLaneFields{
    harnessField("name", &WindowsDemoPackageLane::name),
    harnessField("status", &WindowsDemoPackageLane::status),
    harnessField("source", &WindowsDemoPackageLane::source),
    harnessField("commandLane", &WindowsDemoPackageLane::commandLane),
};

WindowsDemoPackageLane WindowsDemoPackageLane::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpDemoPackageLaneFields);
}

bool WindowsDemoPackageLane::operator==(const WindowsDemoPackageLane& o) const {
    return sameHarnessRecord(*this, o, mvpDemoPackageLaneFields);
}

constexpr std::tuple mvpVisibleLaneFields{
    harnessField("name", &WindowsDemoVisibleLane::name),
    harnessField("status", &WindowsDemoVisibleLane::status),
    harnessField("surface", &WindowsDemoVisibleLane::surface),
    harnessField("command", &WindowsDemoVisibleLane::command),
};

WindowsDemoVisibleLane WindowsDemoVisibleLane::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpVisibleLaneFields);
}

bool WindowsDemoVisibleLane::operator==(const WindowsDemoVisibleLane& o) const {
    return sameHarnessRecord(*this, o, mvpVisibleLaneFields);
}

constexpr std::tuple mvpDemoPackageCommandFields{
    harnessField("lane", &WindowsDemoPackageCommand::lane),
    harnessField("command", &WindowsDemoPackageCommand::command),
    harnessField("detail", &WindowsDemoPackageCommand::detail),
};

WindowsDemoPackageCommand WindowsDemoPackageCommand::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpDemoPackageCommandFields);
}

bool WindowsDemoPackageCommand::operator==(const WindowsDemoPackageCommand& o) const {
    return sameHarnessRecord(*this, o, mvpDemoPackageCommandFields);
}

constexpr std::tuple mvpDashboardActionFields{
    harnessField("name", &WindowsDemoDashboardAction::name),
    harnessField("status", &WindowsDemoDashboardAction::status),
    harnessField("summary", &WindowsDemoDashboardAction::summary),
    harnessField("commands", &WindowsDemoDashboardAction::commands),
};

WindowsDemoDashboardAction WindowsDemoDashboardAction::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpDashboardActionFields);
}

bool WindowsDemoDashboardAction::operator==(const WindowsDemoDashboardAction& o) const {
    return sameHarnessRecord(*this, o, mvpDashboardActionFields);
}

constexpr std::tuple mvpDemoPackageExpectedFields{
    harnessField("commandCount", &WindowsDemoPackageExpected::commandCount),
    harnessField("localSampleMvpPackage", &WindowsDemoPackageExpected::localSampleMvpPackage),
    harnessField("liveDeviceValidation", &WindowsDemoPackageExpected::liveDeviceValidation),
};

WindowsDemoPackageExpected WindowsDemoPackageExpected::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpDemoPackageExpectedFields);
}

bool WindowsDemoPackageExpected::operator==(const WindowsDemoPackageExpected& o) const {
    return sameHarnessRecord(*this, o, mvpDemoPackageExpectedFields);
}

constexpr std::tuple mvpDemoPackageFields{
    harnessField("marker", &WindowsDemoPackage::marker),
    harnessField("purpose", &WindowsDemoPackage::purpose),
    harnessField("generatedFrom", &WindowsDemoPackage::generatedFrom),
    harnessField("host", &WindowsDemoPackage::host),
    harnessField("pairingEndpoint", &WindowsDemoPackage::pairingEndpoint),
    harnessField("artifacts", &WindowsDemoPackage::artifacts),
    harnessField("mvpLanes", &WindowsDemoPackage::mvpLanes),
    harnessField("mvpVisibleLanes", &WindowsDemoPackage::mvpVisibleLanes),
    harnessField("demoCommands", &WindowsDemoPackage::demoCommands),
    harnessField("dashboardActions", &WindowsDemoPackage::dashboardActions),
    harnessField("liveMvpStopConditions", &WindowsDemoPackage::liveMvpStopConditions),
    harnessField("expected", &WindowsDemoPackage::expected),
};

WindowsDemoPackage WindowsDemoPackage::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpDemoPackageFields);
}

WindowsDemoPackage WindowsDemoPackage::decode(ByteView bytes) {
    return fromJson(readHarnessDocument(bytes));
}

bool WindowsDemoPackage::operator==(const WindowsDemoPackage& o) const {
    return sameHarnessRecord(*this, o, mvpDemoPackageFields);
}

} // namespace quandrel
