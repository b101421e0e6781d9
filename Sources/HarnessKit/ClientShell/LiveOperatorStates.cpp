#include "HarnessKit/ClientShell/LiveOperatorStates.hpp"

#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Normalization.hpp"
#include "Platform/Text/Text.hpp"

namespace quandrel {

namespace {

// Case-sensitive; canonically equivalent texts count as the same.
bool containsCanonically(std::string_view text, std::string_view part) {
    return platform::canonicalComposition(text).find(platform::canonicalComposition(part)) !=
           std::string::npos;
}

std::string endpointText(const DemoLiveSessionEndpoint& endpoint) {
    return endpoint.host + ":" + platform::decimal(endpoint.port);
}

} // namespace

LiveServeOperatorState LiveServeOperatorState::from(const WindowsDashboardLiveServeOperator& record) {
    return {record.status,        record.summary,       record.command,
            record.pairingTarget, record.displayTarget, record.macInstruction};
}

LiveClipboardOperatorState
LiveClipboardOperatorState::from(const WindowsDashboardLiveClipboardOperator& record) {
    return {record.status,         record.summary,       record.command,
            record.outputArtifact, record.pairingTarget, record.macInstruction};
}

LiveServeOperatorStateError::LiveServeOperatorStateError(Case kind, std::string field,
                                                         std::string description)
    : Error(std::move(description)), kind(kind), field(std::move(field)) {}

LiveServeOperatorStateError LiveServeOperatorStateError::invalidDashboardOperator(std::string field) {
    std::string description = "Invalid Windows Dashboard liveServeOperator field: " + field;
    return {Case::invalidDashboardOperator, std::move(field), std::move(description)};
}

LiveServeOperatorStateError LiveServeOperatorStateError::missingDashboardOperator() {
    return {Case::missingDashboardOperator, {}, "Missing Windows Dashboard liveServeOperator state."};
}

LiveClipboardOperatorStateError::LiveClipboardOperatorStateError(Case kind, std::string field,
                                                                 std::string description)
    : Error(std::move(description)), kind(kind), field(std::move(field)) {}

LiveClipboardOperatorStateError LiveClipboardOperatorStateError::invalidDashboardOperator(std::string field) {
    std::string description = "Invalid Windows Dashboard liveClipboardOperator field: " + field;
    return {Case::invalidDashboardOperator, std::move(field), std::move(description)};
}

LiveClipboardOperatorStateError LiveClipboardOperatorStateError::missingDashboardOperator() {
    return {Case::missingDashboardOperator, {}, "Missing Windows Dashboard liveClipboardOperator state."};
}

GuidedMvpSessionState GuidedMvpSessionState::from(const DemoRealMachineMacEvidencePacket& packet,
                                                  const DemoLiveSessionEndpoint& pairingTarget,
                                                  const DemoLiveSessionEndpoint& displayTarget,
                                                  std::string pairingPhase, std::string clipboardPhase,
                                                  std::string displayPhase,
                                                  std::optional<std::string> pairingBlocker,
                                                  std::optional<std::string> displayBlocker) {
    namespace expected = WindowsDashboardLiveRealDisplayConsumer;
    const bool liveServeReady =
        containsCanonically(packet.windowsLiveServeCommand, expected::expectedDirectLiveServeScript) &&
        containsCanonically(packet.windowsLiveServeCommand, expected::expectedDirectLiveServeOutputRoot);
    const bool ready = platform::canonicallyEquivalent(pairingPhase, "connected") &&
                       platform::canonicallyEquivalent(clipboardPhase, "offer_received") &&
                       platform::canonicallyEquivalent(displayPhase, "frame_ready");
    return {ready ? "guided_mvp_session_ready" : "guided_mvp_session_waiting_for_live_peer",
            liveServeReady ? "direct_live_serve_ready" : "direct_live_serve_missing",
            std::move(pairingPhase),
            std::move(clipboardPhase),
            std::move(displayPhase),
            endpointText(pairingTarget),
            endpointText(displayTarget),
            std::string(expected::expectedDirectLiveServeOutputRoot),
            packet.windowsClipboardArtifact,
            std::string(sessionManifestPath),
            std::string(connectInfoPath),
            std::move(pairingBlocker),
            std::move(displayBlocker)};
}

} // namespace quandrel
