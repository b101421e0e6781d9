// Decoding and equality of the demo package's records.
#include "QuandrelHarnessKit/DemoPackage/MvpDemoPackageConsumer.hpp"

#include "QuandrelHarnessKit/HarnessSupport/HarnessDocument.hpp"

namespace quandrel {

WindowsMvpDemoPackageHost WindowsMvpDemoPackageHost::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpDemoPackageHost out;
    out.deviceId = r.text("deviceId");
    out.displayName = r.text("displayName");
    out.serviceName = r.text("serviceName");
    out.servicePort = r.integer("servicePort");
    return out;
}

bool WindowsMvpDemoPackageHost::operator==(const WindowsMvpDemoPackageHost& o) const {
    return sameHarnessText(deviceId, o.deviceId) && sameHarnessText(displayName, o.displayName) &&
           sameHarnessText(serviceName, o.serviceName) && servicePort == o.servicePort;
}

WindowsMvpPairingEndpoint WindowsMvpPairingEndpoint::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpPairingEndpoint out;
    out.summary = r.text("summary");
    out.service = r.text("service");
    out.hostName = r.text("hostName");
    out.port = r.text("port");
    out.deviceId = r.text("deviceId");
    out.protocolVersion = r.text("protocol");
    return out;
}

bool WindowsMvpPairingEndpoint::operator==(const WindowsMvpPairingEndpoint& o) const {
    return sameHarnessText(summary, o.summary) && sameHarnessText(service, o.service) &&
           sameHarnessText(hostName, o.hostName) && sameHarnessText(port, o.port) &&
           sameHarnessText(deviceId, o.deviceId) && sameHarnessText(protocolVersion, o.protocolVersion);
}

WindowsMvpDemoPackageArtifacts WindowsMvpDemoPackageArtifacts::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpDemoPackageArtifacts out;
    out.packageJson = r.text("packageJson");
    out.packageMarkdown = r.text("packageMarkdown");
    out.fullStackSummary = r.text("fullStackSummary");
    out.fullStackMarkdown = r.text("fullStackMarkdown");
    out.handoffJson = r.text("handoffJson");
    out.commandCatalogJson = r.text("commandCatalogJson");
    out.pairingTcpSummary = r.text("pairingTcpSummary");
    out.clipboardOfferJson = r.text("clipboardOfferJson");
    out.displayFrameSampleJson = r.text("displayFrameSampleJson");
    out.displayFrameServeOnceJson = r.text("displayFrameServeOnceJson");
    out.displayFrameConnectOnceJson = r.optionalText("displayFrameConnectOnceJson");
    out.dashboardPreliveJson = r.text("dashboardPreliveJson");
    return out;
}

bool WindowsMvpDemoPackageArtifacts::operator==(const WindowsMvpDemoPackageArtifacts& o) const {
    return sameHarnessText(packageJson, o.packageJson) &&
           sameHarnessText(packageMarkdown, o.packageMarkdown) &&
           sameHarnessText(fullStackSummary, o.fullStackSummary) &&
           sameHarnessText(fullStackMarkdown, o.fullStackMarkdown) &&
           sameHarnessText(handoffJson, o.handoffJson) &&
           sameHarnessText(commandCatalogJson, o.commandCatalogJson) &&
           sameHarnessText(pairingTcpSummary, o.pairingTcpSummary) &&
           sameHarnessText(clipboardOfferJson, o.clipboardOfferJson) &&
           sameHarnessText(displayFrameSampleJson, o.displayFrameSampleJson) &&
           sameHarnessText(displayFrameServeOnceJson, o.displayFrameServeOnceJson) &&
           sameHarnessText(displayFrameConnectOnceJson, o.displayFrameConnectOnceJson) &&
           sameHarnessText(dashboardPreliveJson, o.dashboardPreliveJson);
}

WindowsMvpDemoPackageLane WindowsMvpDemoPackageLane::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpDemoPackageLane out;
    out.name = r.text("name");
    out.status = r.text("status");
    out.source = r.text("source");
    out.commandLane = r.text("commandLane");
    return out;
}

bool WindowsMvpDemoPackageLane::operator==(const WindowsMvpDemoPackageLane& o) const {
    return sameHarnessText(name, o.name) && sameHarnessText(status, o.status) &&
           sameHarnessText(source, o.source) && sameHarnessText(commandLane, o.commandLane);
}

WindowsMvpVisibleLane WindowsMvpVisibleLane::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpVisibleLane out;
    out.name = r.text("name");
    out.status = r.text("status");
    out.surface = r.text("surface");
    out.command = r.text("command");
    return out;
}

bool WindowsMvpVisibleLane::operator==(const WindowsMvpVisibleLane& o) const {
    return sameHarnessText(name, o.name) && sameHarnessText(status, o.status) &&
           sameHarnessText(surface, o.surface) && sameHarnessText(command, o.command);
}

WindowsMvpDemoPackageCommand WindowsMvpDemoPackageCommand::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpDemoPackageCommand out;
    out.lane = r.text("lane");
    out.command = r.text("command");
    out.detail = r.text("detail");
    return out;
}

bool WindowsMvpDemoPackageCommand::operator==(const WindowsMvpDemoPackageCommand& o) const {
    return sameHarnessText(lane, o.lane) && sameHarnessText(command, o.command) &&
           sameHarnessText(detail, o.detail);
}

WindowsMvpDashboardAction WindowsMvpDashboardAction::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpDashboardAction out;
    out.name = r.text("name");
    out.status = r.text("status");
    out.summary = r.text("summary");
    out.commands = r.texts("commands");
    return out;
}

bool WindowsMvpDashboardAction::operator==(const WindowsMvpDashboardAction& o) const {
    return sameHarnessText(name, o.name) && sameHarnessText(status, o.status) &&
           sameHarnessText(summary, o.summary) && sameHarnessText(commands, o.commands);
}

WindowsMvpDemoPackageExpected WindowsMvpDemoPackageExpected::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpDemoPackageExpected out;
    out.commandCount = r.integer("commandCount");
    out.localSampleMvpPackage = r.text("localSampleMvpPackage");
    out.liveDeviceValidation = r.text("liveDeviceValidation");
    return out;
}

bool WindowsMvpDemoPackageExpected::operator==(const WindowsMvpDemoPackageExpected& o) const {
    return commandCount == o.commandCount &&
           sameHarnessText(localSampleMvpPackage, o.localSampleMvpPackage) &&
           sameHarnessText(liveDeviceValidation, o.liveDeviceValidation);
}

WindowsMvpDemoPackage WindowsMvpDemoPackage::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpDemoPackage out;
    out.marker = r.text("marker");
    out.purpose = r.text("purpose");
    out.generatedFrom = r.text("generatedFrom");
    out.host = r.record<WindowsMvpDemoPackageHost>("host");
    out.pairingEndpoint = r.record<WindowsMvpPairingEndpoint>("pairingEndpoint");
    out.artifacts = r.record<WindowsMvpDemoPackageArtifacts>("artifacts");
    out.mvpLanes = r.records<WindowsMvpDemoPackageLane>("mvpLanes");
    out.mvpVisibleLanes = r.records<WindowsMvpVisibleLane>("mvpVisibleLanes");
    out.demoCommands = r.records<WindowsMvpDemoPackageCommand>("demoCommands");
    out.dashboardActions = r.records<WindowsMvpDashboardAction>("dashboardActions");
    out.liveMvpStopConditions = r.texts("liveMvpStopConditions");
    out.expected = r.record<WindowsMvpDemoPackageExpected>("expected");
    return out;
}

WindowsMvpDemoPackage WindowsMvpDemoPackage::decode(ByteView bytes) {
    return fromJson(readHarnessDocument(bytes));
}

bool WindowsMvpDemoPackage::operator==(const WindowsMvpDemoPackage& o) const {
    return sameHarnessText(marker, o.marker) && sameHarnessText(purpose, o.purpose) &&
           sameHarnessText(generatedFrom, o.generatedFrom) && host == o.host &&
           pairingEndpoint == o.pairingEndpoint && artifacts == o.artifacts && mvpLanes == o.mvpLanes &&
           mvpVisibleLanes == o.mvpVisibleLanes && demoCommands == o.demoCommands &&
           dashboardActions == o.dashboardActions &&
           sameHarnessText(liveMvpStopConditions, o.liveMvpStopConditions) && expected == o.expected;
}

} // namespace quandrel
