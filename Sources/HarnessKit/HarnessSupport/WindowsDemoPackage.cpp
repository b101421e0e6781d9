// Decoding and equality of the demo package's records.
#include "QuandrelHarnessKit/HarnessSupport/WindowsMvpDemoPackage.hpp"

#include "QuandrelHarnessKit/HarnessSupport/HarnessDocument.hpp"

namespace quandrel {

constexpr std::tuple mvpDemoPackageHostFields{
    harnessField("deviceId", &WindowsMvpDemoPackageHost::deviceId),
    harnessField("displayName", &WindowsMvpDemoPackageHost::displayName),
    harnessField("serviceName", &WindowsMvpDemoPackageHost::serviceName),
    harnessField("servicePort", &WindowsMvpDemoPackageHost::servicePort),
};

WindowsMvpDemoPackageHost WindowsMvpDemoPackageHost::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpDemoPackageHostFields);
}

bool WindowsMvpDemoPackageHost::operator==(const WindowsMvpDemoPackageHost& o) const {
    return sameHarnessRecord(*this, o, mvpDemoPackageHostFields);
}

constexpr std::tuple mvpPairingEndpointFields{
    harnessField("summary", &WindowsMvpPairingEndpoint::summary),
    harnessField("service", &WindowsMvpPairingEndpoint::service),
    harnessField("hostName", &WindowsMvpPairingEndpoint::hostName),
    harnessField("port", &WindowsMvpPairingEndpoint::port),
    harnessField("deviceId", &WindowsMvpPairingEndpoint::deviceId),
    harnessField("protocol", &WindowsMvpPairingEndpoint::protocolVersion),
};

WindowsMvpPairingEndpoint WindowsMvpPairingEndpoint::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpPairingEndpointFields);
}

bool WindowsMvpPairingEndpoint::operator==(const WindowsMvpPairingEndpoint& o) const {
    return sameHarnessRecord(*this, o, mvpPairingEndpointFields);
}

constexpr std::tuple mvpDemoPackageArtifactsFields{
    harnessField("packageJson", &WindowsMvpDemoPackageArtifacts::packageJson),
    harnessField("packageMarkdown", &WindowsMvpDemoPackageArtifacts::packageMarkdown),
    harnessField("fullStackSummary", &WindowsMvpDemoPackageArtifacts::fullStackSummary),
    harnessField("fullStackMarkdown", &WindowsMvpDemoPackageArtifacts::fullStackMarkdown),
    harnessField("handoffJson", &WindowsMvpDemoPackageArtifacts::handoffJson),
    harnessField("commandCatalogJson", &WindowsMvpDemoPackageArtifacts::commandCatalogJson),
    harnessField("pairingTcpSummary", &WindowsMvpDemoPackageArtifacts::pairingTcpSummary),
    harnessField("clipboardOfferJson", &WindowsMvpDemoPackageArtifacts::clipboardOfferJson),
    harnessField("displayFrameSampleJson", &WindowsMvpDemoPackageArtifacts::displayFrameSampleJson),
    harnessField("displayFrameServeOnceJson", &WindowsMvpDemoPackageArtifacts::displayFrameServeOnceJson),
    harnessField("displayFrameConnectOnceJson", &WindowsMvpDemoPackageArtifacts::displayFrameConnectOnceJson),
    harnessField("dashboardPreliveJson", &WindowsMvpDemoPackageArtifacts::dashboardPreliveJson),
};

WindowsMvpDemoPackageArtifacts WindowsMvpDemoPackageArtifacts::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpDemoPackageArtifactsFields);
}

bool WindowsMvpDemoPackageArtifacts::operator==(const WindowsMvpDemoPackageArtifacts& o) const {
    return sameHarnessRecord(*this, o, mvpDemoPackageArtifactsFields);
}

constexpr std::tuple mvpDemoPackageLaneFields{
    harnessField("name", &WindowsMvpDemoPackageLane::name),
    harnessField("status", &WindowsMvpDemoPackageLane::status),
    harnessField("source", &WindowsMvpDemoPackageLane::source),
    harnessField("commandLane", &WindowsMvpDemoPackageLane::commandLane),
};

WindowsMvpDemoPackageLane WindowsMvpDemoPackageLane::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpDemoPackageLaneFields);
}

bool WindowsMvpDemoPackageLane::operator==(const WindowsMvpDemoPackageLane& o) const {
    return sameHarnessRecord(*this, o, mvpDemoPackageLaneFields);
}

constexpr std::tuple mvpVisibleLaneFields{
    harnessField("name", &WindowsMvpVisibleLane::name),
    harnessField("status", &WindowsMvpVisibleLane::status),
    harnessField("surface", &WindowsMvpVisibleLane::surface),
    harnessField("command", &WindowsMvpVisibleLane::command),
};

WindowsMvpVisibleLane WindowsMvpVisibleLane::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpVisibleLaneFields);
}

bool WindowsMvpVisibleLane::operator==(const WindowsMvpVisibleLane& o) const {
    return sameHarnessRecord(*this, o, mvpVisibleLaneFields);
}

constexpr std::tuple mvpDemoPackageCommandFields{
    harnessField("lane", &WindowsMvpDemoPackageCommand::lane),
    harnessField("command", &WindowsMvpDemoPackageCommand::command),
    harnessField("detail", &WindowsMvpDemoPackageCommand::detail),
};

WindowsMvpDemoPackageCommand WindowsMvpDemoPackageCommand::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpDemoPackageCommandFields);
}

bool WindowsMvpDemoPackageCommand::operator==(const WindowsMvpDemoPackageCommand& o) const {
    return sameHarnessRecord(*this, o, mvpDemoPackageCommandFields);
}

constexpr std::tuple mvpDashboardActionFields{
    harnessField("name", &WindowsMvpDashboardAction::name),
    harnessField("status", &WindowsMvpDashboardAction::status),
    harnessField("summary", &WindowsMvpDashboardAction::summary),
    harnessField("commands", &WindowsMvpDashboardAction::commands),
};

WindowsMvpDashboardAction WindowsMvpDashboardAction::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpDashboardActionFields);
}

bool WindowsMvpDashboardAction::operator==(const WindowsMvpDashboardAction& o) const {
    return sameHarnessRecord(*this, o, mvpDashboardActionFields);
}

constexpr std::tuple mvpDemoPackageExpectedFields{
    harnessField("commandCount", &WindowsMvpDemoPackageExpected::commandCount),
    harnessField("localSampleMvpPackage", &WindowsMvpDemoPackageExpected::localSampleMvpPackage),
    harnessField("liveDeviceValidation", &WindowsMvpDemoPackageExpected::liveDeviceValidation),
};

WindowsMvpDemoPackageExpected WindowsMvpDemoPackageExpected::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpDemoPackageExpectedFields);
}

bool WindowsMvpDemoPackageExpected::operator==(const WindowsMvpDemoPackageExpected& o) const {
    return sameHarnessRecord(*this, o, mvpDemoPackageExpectedFields);
}

constexpr std::tuple mvpDemoPackageFields{
    harnessField("marker", &WindowsMvpDemoPackage::marker),
    harnessField("purpose", &WindowsMvpDemoPackage::purpose),
    harnessField("generatedFrom", &WindowsMvpDemoPackage::generatedFrom),
    harnessField("host", &WindowsMvpDemoPackage::host),
    harnessField("pairingEndpoint", &WindowsMvpDemoPackage::pairingEndpoint),
    harnessField("artifacts", &WindowsMvpDemoPackage::artifacts),
    harnessField("mvpLanes", &WindowsMvpDemoPackage::mvpLanes),
    harnessField("mvpVisibleLanes", &WindowsMvpDemoPackage::mvpVisibleLanes),
    harnessField("demoCommands", &WindowsMvpDemoPackage::demoCommands),
    harnessField("dashboardActions", &WindowsMvpDemoPackage::dashboardActions),
    harnessField("liveMvpStopConditions", &WindowsMvpDemoPackage::liveMvpStopConditions),
    harnessField("expected", &WindowsMvpDemoPackage::expected),
};

WindowsMvpDemoPackage WindowsMvpDemoPackage::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpDemoPackageFields);
}

WindowsMvpDemoPackage WindowsMvpDemoPackage::decode(ByteView bytes) {
    return fromJson(readHarnessDocument(bytes));
}

bool WindowsMvpDemoPackage::operator==(const WindowsMvpDemoPackage& o) const {
    return sameHarnessRecord(*this, o, mvpDemoPackageFields);
}

} // namespace quandrel
