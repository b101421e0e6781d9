#include "QuandrelHarnessKit/LiveEvidence/WindowsDashboardStatus.hpp"

#include "Platform/Text/Characters.hpp"
#include "QuandrelHarnessKit/HarnessSupport/HarnessDocument.hpp"

namespace quandrel {

WindowsBridgeServiceManualFallback WindowsBridgeServiceManualFallback::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsBridgeServiceManualFallback out;
    out.status = r.text("status");
    out.connectInfo = r.text("connectInfo");
    return out;
}

bool WindowsBridgeServiceManualFallback::operator==(const WindowsBridgeServiceManualFallback& o) const {
    return sameHarnessText(status, o.status) && sameHarnessText(connectInfo, o.connectInfo);
}

WindowsBridgeServiceDiscovery WindowsBridgeServiceDiscovery::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsBridgeServiceDiscovery out;
    out.status = r.text("status");
    out.service = r.text("service");
    out.deviceId = r.text("deviceId");
    out.displayName = r.text("displayName");
    out.host = r.text("host");
    out.port = r.integer("port");
    out.target = r.text("target");
    out.sessionTarget = r.text("sessionTarget");
    out.capabilities = r.texts("capabilities");
    out.manualFallback = r.record<WindowsBridgeServiceManualFallback>("manualFallback");
    return out;
}

bool WindowsBridgeServiceDiscovery::operator==(const WindowsBridgeServiceDiscovery& o) const {
    return sameHarnessText(status, o.status) && sameHarnessText(service, o.service) &&
           sameHarnessText(deviceId, o.deviceId) && sameHarnessText(displayName, o.displayName) &&
           sameHarnessText(host, o.host) && port == o.port && sameHarnessText(target, o.target) &&
           sameHarnessText(sessionTarget, o.sessionTarget) && sameHarnessText(capabilities, o.capabilities) &&
           manualFallback == o.manualFallback;
}

WindowsDashboardProductPairing WindowsDashboardProductPairing::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsDashboardProductPairing out;
    out.status = r.text("status");
    out.summary = r.text("summary");
    out.command = r.text("command");
    out.target = r.text("target");
    out.macInstruction = r.text("macInstruction");
    return out;
}

bool WindowsDashboardProductPairing::operator==(const WindowsDashboardProductPairing& o) const {
    return sameHarnessText(status, o.status) && sameHarnessText(summary, o.summary) &&
           sameHarnessText(command, o.command) && sameHarnessText(target, o.target) &&
           sameHarnessText(macInstruction, o.macInstruction);
}

WindowsDashboardPairing WindowsDashboardPairing::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsDashboardPairing out;
    out.product = r.optionalRecord<WindowsDashboardProductPairing>("product");
    return out;
}

bool WindowsDashboardPairing::operator==(const WindowsDashboardPairing& o) const {
    return product == o.product;
}

WindowsDashboardProductClipboard WindowsDashboardProductClipboard::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsDashboardProductClipboard out;
    out.status = r.text("status");
    out.summary = r.text("summary");
    out.command = r.text("command");
    out.outputArtifact = r.text("outputArtifact");
    out.macInstruction = r.text("macInstruction");
    return out;
}

bool WindowsDashboardProductClipboard::operator==(const WindowsDashboardProductClipboard& o) const {
    return sameHarnessText(status, o.status) && sameHarnessText(summary, o.summary) &&
           sameHarnessText(command, o.command) && sameHarnessText(outputArtifact, o.outputArtifact) &&
           sameHarnessText(macInstruction, o.macInstruction);
}

WindowsDashboardClipboardSharing WindowsDashboardClipboardSharing::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsDashboardClipboardSharing out;
    out.status = r.text("status");
    out.summary = r.text("summary");
    out.command = r.text("command");
    out.currentClipboardCommand = r.text("currentClipboardCommand");
    out.product = r.optionalRecord<WindowsDashboardProductClipboard>("product");
    return out;
}

bool WindowsDashboardClipboardSharing::operator==(const WindowsDashboardClipboardSharing& o) const {
    return sameHarnessText(status, o.status) && sameHarnessText(summary, o.summary) &&
           sameHarnessText(command, o.command) &&
           sameHarnessText(currentClipboardCommand, o.currentClipboardCommand) && product == o.product;
}

WindowsDashboardDisplayPreview WindowsDashboardDisplayPreview::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsDashboardDisplayPreview out;
    out.status = r.text("status");
    out.summary = r.text("summary");
    out.sampleCommand = r.text("sampleCommand");
    out.transportCommand = r.text("transportCommand");
    out.realCaptureCommand = r.text("realCaptureCommand");
    out.realLiveCommand = r.text("realLiveCommand");
    return out;
}

bool WindowsDashboardDisplayPreview::operator==(const WindowsDashboardDisplayPreview& o) const {
    return sameHarnessText(status, o.status) && sameHarnessText(summary, o.summary) &&
           sameHarnessText(sampleCommand, o.sampleCommand) &&
           sameHarnessText(transportCommand, o.transportCommand) &&
           sameHarnessText(realCaptureCommand, o.realCaptureCommand) &&
           sameHarnessText(realLiveCommand, o.realLiveCommand);
}

std::optional<WindowsMvpVisibleLane> WindowsDashboardMvpVisibleLanes::lane(std::string_view name) const {
    for (const auto& each : lanes) {
        if (platform::canonicallyEquivalent(each.name, name)) {
            return each;
        }
    }
    return std::nullopt;
}

WindowsDashboardMvpVisibleLanes WindowsDashboardMvpVisibleLanes::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsDashboardMvpVisibleLanes out;
    out.summary = r.text("summary");
    out.lanes = r.records<WindowsMvpVisibleLane>("lanes");
    return out;
}

bool WindowsDashboardMvpVisibleLanes::operator==(const WindowsDashboardMvpVisibleLanes& o) const {
    return sameHarnessText(summary, o.summary) && lanes == o.lanes;
}

WindowsMvpGateArtifact WindowsMvpGateArtifact::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsMvpGateArtifact out;
    out.name = r.text("name");
    out.artifact = r.text("artifact");
    out.evidence = r.text("evidence");
    return out;
}

bool WindowsMvpGateArtifact::operator==(const WindowsMvpGateArtifact& o) const {
    return sameHarnessText(name, o.name) && sameHarnessText(artifact, o.artifact) &&
           sameHarnessText(evidence, o.evidence);
}

std::optional<WindowsMvpGateArtifact> WindowsDashboardMvpGate::artifact(std::string_view name) const {
    for (const auto& each : artifacts) {
        if (platform::canonicallyEquivalent(each.name, name)) {
            return each;
        }
    }
    return std::nullopt;
}

WindowsDashboardMvpGate WindowsDashboardMvpGate::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsDashboardMvpGate out;
    out.status = r.text("status");
    out.summary = r.text("summary");
    out.command = r.text("command");
    out.summaryJsonArtifact = r.text("summaryJsonArtifact");
    out.summaryMarkdownArtifact = r.text("summaryMarkdownArtifact");
    out.artifacts = r.records<WindowsMvpGateArtifact>("artifacts");
    return out;
}

bool WindowsDashboardMvpGate::operator==(const WindowsDashboardMvpGate& o) const {
    return sameHarnessText(status, o.status) && sameHarnessText(summary, o.summary) &&
           sameHarnessText(command, o.command) &&
           sameHarnessText(summaryJsonArtifact, o.summaryJsonArtifact) &&
           sameHarnessText(summaryMarkdownArtifact, o.summaryMarkdownArtifact) && artifacts == o.artifacts;
}

WindowsDashboardLiveClipboardOperator
WindowsDashboardLiveClipboardOperator::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsDashboardLiveClipboardOperator out;
    out.status = r.text("status");
    out.summary = r.text("summary");
    out.command = r.text("command");
    out.outputArtifact = r.text("outputArtifact");
    out.pairingTarget = r.text("pairingTarget");
    out.macInstruction = r.text("macInstruction");
    return out;
}

bool WindowsDashboardLiveClipboardOperator::operator==(const WindowsDashboardLiveClipboardOperator& o) const {
    return sameHarnessText(status, o.status) && sameHarnessText(summary, o.summary) &&
           sameHarnessText(command, o.command) && sameHarnessText(outputArtifact, o.outputArtifact) &&
           sameHarnessText(pairingTarget, o.pairingTarget) &&
           sameHarnessText(macInstruction, o.macInstruction);
}

WindowsDashboardLiveServeOperator WindowsDashboardLiveServeOperator::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsDashboardLiveServeOperator out;
    out.status = r.text("status");
    out.summary = r.text("summary");
    out.command = r.text("command");
    out.pairingTarget = r.text("pairingTarget");
    out.displayTarget = r.text("displayTarget");
    out.macInstruction = r.text("macInstruction");
    return out;
}

bool WindowsDashboardLiveServeOperator::operator==(const WindowsDashboardLiveServeOperator& o) const {
    return sameHarnessText(status, o.status) && sameHarnessText(summary, o.summary) &&
           sameHarnessText(command, o.command) && sameHarnessText(pairingTarget, o.pairingTarget) &&
           sameHarnessText(displayTarget, o.displayTarget) &&
           sameHarnessText(macInstruction, o.macInstruction);
}

WindowsDashboardGuidedMvpSession WindowsDashboardGuidedMvpSession::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsDashboardGuidedMvpSession out;
    out.status = r.text("status");
    out.summary = r.text("summary");
    out.outputFolder = r.text("outputFolder");
    out.clipboardOfferArtifact = r.text("clipboardOfferArtifact");
    out.macConnectInfo = r.text("macConnectInfo");
    out.sessionManifestArtifact = r.text("sessionManifestArtifact");
    out.macConnectInfoArtifact = r.text("macConnectInfoArtifact");
    return out;
}

bool WindowsDashboardGuidedMvpSession::operator==(const WindowsDashboardGuidedMvpSession& o) const {
    return sameHarnessText(status, o.status) && sameHarnessText(summary, o.summary) &&
           sameHarnessText(outputFolder, o.outputFolder) &&
           sameHarnessText(clipboardOfferArtifact, o.clipboardOfferArtifact) &&
           sameHarnessText(macConnectInfo, o.macConnectInfo) &&
           sameHarnessText(sessionManifestArtifact, o.sessionManifestArtifact) &&
           sameHarnessText(macConnectInfoArtifact, o.macConnectInfoArtifact);
}

WindowsDashboardStatus WindowsDashboardStatus::fromJson(const platform::Json& value) {
    const HarnessRecordReader r(value);
    WindowsDashboardStatus out;
    out.discovery = r.optionalRecord<WindowsBridgeServiceDiscovery>("discovery");
    out.pairing = r.optionalRecord<WindowsDashboardPairing>("pairing");
    out.clipboardSharing = r.optionalRecord<WindowsDashboardClipboardSharing>("clipboardSharing");
    out.displayPreview = r.record<WindowsDashboardDisplayPreview>("displayPreview");
    out.mvpVisibleLanes = r.record<WindowsDashboardMvpVisibleLanes>("mvpVisibleLanes");
    out.mvpGate = r.optionalRecord<WindowsDashboardMvpGate>("mvpGate");
    out.liveClipboardOperator =
        r.optionalRecord<WindowsDashboardLiveClipboardOperator>("liveClipboardOperator");
    out.liveServeOperator = r.optionalRecord<WindowsDashboardLiveServeOperator>("liveServeOperator");
    out.guidedMvpSession = r.optionalRecord<WindowsDashboardGuidedMvpSession>("guidedMvpSession");
    return out;
}

WindowsDashboardStatus WindowsDashboardStatus::decode(ByteView bytes) {
    return fromJson(readHarnessDocument(bytes));
}

bool WindowsDashboardStatus::operator==(const WindowsDashboardStatus& o) const {
    return discovery == o.discovery && pairing == o.pairing && clipboardSharing == o.clipboardSharing &&
           displayPreview == o.displayPreview && mvpVisibleLanes == o.mvpVisibleLanes &&
           mvpGate == o.mvpGate && liveClipboardOperator == o.liveClipboardOperator &&
           liveServeOperator == o.liveServeOperator && guidedMvpSession == o.guidedMvpSession;
}

} // namespace quandrel
