#include "HarnessKit/HarnessSupport/WindowsDashboardStatus.hpp"

#include "Platform/Text/Characters.hpp"
#include "HarnessKit/HarnessSupport/HarnessDocument.hpp"

namespace quandrel {

constexpr std::tuple bridgeServiceManualFallbackFields{
    harnessField("status", &WindowsBridgeServiceManualFallback::status),
    harnessField("connectInfo", &WindowsBridgeServiceManualFallback::connectInfo),
};

WindowsBridgeServiceManualFallback WindowsBridgeServiceManualFallback::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, bridgeServiceManualFallbackFields);
}

bool WindowsBridgeServiceManualFallback::operator==(const WindowsBridgeServiceManualFallback& o) const {
    return sameHarnessRecord(*this, o, bridgeServiceManualFallbackFields);
}

constexpr std::tuple bridgeServiceDiscoveryFields{
    harnessField("status", &WindowsBridgeServiceDiscovery::status),
    harnessField("service", &WindowsBridgeServiceDiscovery::service),
    harnessField("deviceId", &WindowsBridgeServiceDiscovery::deviceId),
    harnessField("displayName", &WindowsBridgeServiceDiscovery::displayName),
    harnessField("host", &WindowsBridgeServiceDiscovery::host),
    harnessField("port", &WindowsBridgeServiceDiscovery::port),
    harnessField("target", &WindowsBridgeServiceDiscovery::target),
    harnessField("sessionTarget", &WindowsBridgeServiceDiscovery::sessionTarget),
    harnessField("capabilities", &WindowsBridgeServiceDiscovery::capabilities),
    harnessField("manualFallback", &WindowsBridgeServiceDiscovery::manualFallback),
};

WindowsBridgeServiceDiscovery WindowsBridgeServiceDiscovery::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, bridgeServiceDiscoveryFields);
}

bool WindowsBridgeServiceDiscovery::operator==(const WindowsBridgeServiceDiscovery& o) const {
    return sameHarnessRecord(*this, o, bridgeServiceDiscoveryFields);
}

constexpr std::tuple dashboardProductPairingFields{
    harnessField("status", &WindowsDashboardProductPairing::status),
    harnessField("summary", &WindowsDashboardProductPairing::summary),
    harnessField("command", &WindowsDashboardProductPairing::command),
    harnessField("target", &WindowsDashboardProductPairing::target),
    harnessField("macInstruction", &WindowsDashboardProductPairing::macInstruction),
};

WindowsDashboardProductPairing WindowsDashboardProductPairing::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, dashboardProductPairingFields);
}

bool WindowsDashboardProductPairing::operator==(const WindowsDashboardProductPairing& o) const {
    return sameHarnessRecord(*this, o, dashboardProductPairingFields);
}

constexpr std::tuple dashboardPairingFields{
    harnessField("product", &WindowsDashboardPairing::product),
};

WindowsDashboardPairing WindowsDashboardPairing::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, dashboardPairingFields);
}

bool WindowsDashboardPairing::operator==(const WindowsDashboardPairing& o) const {
    return sameHarnessRecord(*this, o, dashboardPairingFields);
}

constexpr std::tuple dashboardProductClipboardFields{
    harnessField("status", &WindowsDashboardProductClipboard::status),
    harnessField("summary", &WindowsDashboardProductClipboard::summary),
    harnessField("command", &WindowsDashboardProductClipboard::command),
    harnessField("outputArtifact", &WindowsDashboardProductClipboard::outputArtifact),
    harnessField("macInstruction", &WindowsDashboardProductClipboard::macInstruction),
};

WindowsDashboardProductClipboard WindowsDashboardProductClipboard::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, dashboardProductClipboardFields);
}

bool WindowsDashboardProductClipboard::operator==(const WindowsDashboardProductClipboard& o) const {
    return sameHarnessRecord(*this, o, dashboardProductClipboardFields);
}

constexpr std::tuple dashboardClipboardSharingFields{
    harnessField("status", &WindowsDashboardClipboardSharing::status),
    harnessField("summary", &WindowsDashboardClipboardSharing::summary),
    harnessField("command", &WindowsDashboardClipboardSharing::command),
    harnessField("currentClipboardCommand", &WindowsDashboardClipboardSharing::currentClipboardCommand),
    harnessField("product", &WindowsDashboardClipboardSharing::product),
};

WindowsDashboardClipboardSharing WindowsDashboardClipboardSharing::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, dashboardClipboardSharingFields);
}

bool WindowsDashboardClipboardSharing::operator==(const WindowsDashboardClipboardSharing& o) const {
    return sameHarnessRecord(*this, o, dashboardClipboardSharingFields);
}

constexpr std::tuple dashboardDisplayPreviewFields{
    harnessField("status", &WindowsDashboardDisplayPreview::status),
    harnessField("summary", &WindowsDashboardDisplayPreview::summary),
    harnessField("sampleCommand", &WindowsDashboardDisplayPreview::sampleCommand),
    harnessField("transportCommand", &WindowsDashboardDisplayPreview::transportCommand),
    harnessField("realCaptureCommand", &WindowsDashboardDisplayPreview::realCaptureCommand),
    harnessField("realLiveCommand", &WindowsDashboardDisplayPreview::realLiveCommand),
};

WindowsDashboardDisplayPreview WindowsDashboardDisplayPreview::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, dashboardDisplayPreviewFields);
}

bool WindowsDashboardDisplayPreview::operator==(const WindowsDashboardDisplayPreview& o) const {
    return sameHarnessRecord(*this, o, dashboardDisplayPreviewFields);
}

std::optional<WindowsDemoVisibleLane> WindowsDashboardMvpVisibleLanes::lane(std::string_view name) const {
    for (const auto& each : lanes) {
        if (platform::canonicallyEquivalent(each.name, name)) {
            return each;
        }
    }
    return std::nullopt;
}

constexpr std::tuple dashboardMvpVisibleLanesFields{
    harnessField("summary", &WindowsDashboardMvpVisibleLanes::summary),
    harnessField("lanes", &WindowsDashboardMvpVisibleLanes::lanes),
};

WindowsDashboardMvpVisibleLanes WindowsDashboardMvpVisibleLanes::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, dashboardMvpVisibleLanesFields);
}

bool WindowsDashboardMvpVisibleLanes::operator==(const WindowsDashboardMvpVisibleLanes& o) const {
    return sameHarnessRecord(*this, o, dashboardMvpVisibleLanesFields);
}

constexpr std::tuple mvpGateArtifactFields{
    harnessField("name", &WindowsDemoGateArtifact::name),
    harnessField("artifact", &WindowsDemoGateArtifact::artifact),
    harnessField("evidence", &WindowsDemoGateArtifact::evidence),
};

WindowsDemoGateArtifact WindowsDemoGateArtifact::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, mvpGateArtifactFields);
}

bool WindowsDemoGateArtifact::operator==(const WindowsDemoGateArtifact& o) const {
    return sameHarnessRecord(*this, o, mvpGateArtifactFields);
}

std::optional<WindowsDemoGateArtifact> WindowsDashboardMvpGate::artifact(std::string_view name) const {
    for (const auto& each : artifacts) {
        if (platform::canonicallyEquivalent(each.name, name)) {
            return each;
        }
    }
    return std::nullopt;
}

constexpr std::tuple dashboardMvpGateFields{
    harnessField("status", &WindowsDashboardMvpGate::status),
    harnessField("summary", &WindowsDashboardMvpGate::summary),
    harnessField("command", &WindowsDashboardMvpGate::command),
    harnessField("summaryJsonArtifact", &WindowsDashboardMvpGate::summaryJsonArtifact),
    harnessField("summaryMarkdownArtifact", &WindowsDashboardMvpGate::summaryMarkdownArtifact),
    harnessField("artifacts", &WindowsDashboardMvpGate::artifacts),
};

WindowsDashboardMvpGate WindowsDashboardMvpGate::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, dashboardMvpGateFields);
}

bool WindowsDashboardMvpGate::operator==(const WindowsDashboardMvpGate& o) const {
    return sameHarnessRecord(*this, o, dashboardMvpGateFields);
}

constexpr std::tuple dashboardLiveClipboardOperatorFields{
    harnessField("status", &WindowsDashboardLiveClipboardOperator::status),
    harnessField("summary", &WindowsDashboardLiveClipboardOperator::summary),
    harnessField("command", &WindowsDashboardLiveClipboardOperator::command),
    harnessField("outputArtifact", &WindowsDashboardLiveClipboardOperator::outputArtifact),
    harnessField("pairingTarget", &WindowsDashboardLiveClipboardOperator::pairingTarget),
    harnessField("macInstruction", &WindowsDashboardLiveClipboardOperator::macInstruction),
};

WindowsDashboardLiveClipboardOperator
WindowsDashboardLiveClipboardOperator::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, dashboardLiveClipboardOperatorFields);
}

bool WindowsDashboardLiveClipboardOperator::operator==(const WindowsDashboardLiveClipboardOperator& o) const {
    return sameHarnessRecord(*this, o, dashboardLiveClipboardOperatorFields);
}

constexpr std::tuple dashboardLiveServeOperatorFields{
    harnessField("status", &WindowsDashboardLiveServeOperator::status),
    harnessField("summary", &WindowsDashboardLiveServeOperator::summary),
    harnessField("command", &WindowsDashboardLiveServeOperator::command),
    harnessField("pairingTarget", &WindowsDashboardLiveServeOperator::pairingTarget),
    harnessField("displayTarget", &WindowsDashboardLiveServeOperator::displayTarget),
    harnessField("macInstruction", &WindowsDashboardLiveServeOperator::macInstruction),
};

WindowsDashboardLiveServeOperator WindowsDashboardLiveServeOperator::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, dashboardLiveServeOperatorFields);
}

bool WindowsDashboardLiveServeOperator::operator==(const WindowsDashboardLiveServeOperator& o) const {
    return sameHarnessRecord(*this, o, dashboardLiveServeOperatorFields);
}

constexpr std::tuple dashboardGuidedMvpSessionFields{
    harnessField("status", &WindowsDashboardGuidedMvpSession::status),
    harnessField("summary", &WindowsDashboardGuidedMvpSession::summary),
    harnessField("outputFolder", &WindowsDashboardGuidedMvpSession::outputFolder),
    harnessField("clipboardOfferArtifact", &WindowsDashboardGuidedMvpSession::clipboardOfferArtifact),
    harnessField("macConnectInfo", &WindowsDashboardGuidedMvpSession::macConnectInfo),
    harnessField("sessionManifestArtifact", &WindowsDashboardGuidedMvpSession::sessionManifestArtifact),
    harnessField("macConnectInfoArtifact", &WindowsDashboardGuidedMvpSession::macConnectInfoArtifact),
};

WindowsDashboardGuidedMvpSession WindowsDashboardGuidedMvpSession::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, dashboardGuidedMvpSessionFields);
}

bool WindowsDashboardGuidedMvpSession::operator==(const WindowsDashboardGuidedMvpSession& o) const {
    return sameHarnessRecord(*this, o, dashboardGuidedMvpSessionFields);
}

constexpr std::tuple dashboardStatusFields{
    harnessField("discovery", &WindowsDashboardStatus::discovery),
    harnessField("pairing", &WindowsDashboardStatus::pairing),
    harnessField("clipboardSharing", &WindowsDashboardStatus::clipboardSharing),
    harnessField("displayPreview", &WindowsDashboardStatus::displayPreview),
    harnessField("mvpVisibleLanes", &WindowsDashboardStatus::mvpVisibleLanes),
    harnessField("mvpGate", &WindowsDashboardStatus::mvpGate),
    harnessField("liveClipboardOperator", &WindowsDashboardStatus::liveClipboardOperator),
    harnessField("liveServeOperator", &WindowsDashboardStatus::liveServeOperator),
    harnessField("guidedMvpSession", &WindowsDashboardStatus::guidedMvpSession),
};

WindowsDashboardStatus WindowsDashboardStatus::fromJson(const platform::Json& value) {
    return readHarnessRecord(value, dashboardStatusFields);
}

WindowsDashboardStatus WindowsDashboardStatus::decode(ByteView bytes) {
    return fromJson(readHarnessDocument(bytes));
}

bool WindowsDashboardStatus::operator==(const WindowsDashboardStatus& o) const {
    return sameHarnessRecord(*this, o, dashboardStatusFields);
}

} // namespace quandrel
