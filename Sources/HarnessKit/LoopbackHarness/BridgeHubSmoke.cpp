#include "HarnessKit/LoopbackHarness/BridgeHubSmoke.hpp"

#include "Platform/Text/Text.hpp"
#include "HarnessKit/LoopbackHarness/LoopbackSmokeFrame.hpp"

namespace quandrel {

namespace BridgeHubSmoke {

namespace {

constexpr std::uint16_t samplePort = 48225;

std::vector<std::string> windowsCapabilities() {
    return {"clipboard.send", "file.send", "display.host", "input.receive"};
}

std::string sampleTarget() {
    return std::string(sampleHost) + ":" + platform::decimal(std::int64_t{samplePort});
}

DiscoveryAdvertisement sampleAdvertisement() {
    return {"_quandrel._tcp",
            "0.1",
            "windows-bridge-service",
            "Windows Workstation",
            "discoverable",
            std::string(sampleHost),
            windowsCapabilities(),
            samplePort,
            sampleTarget(),
            "bridge-session://" + sampleTarget(),
            2,
            6,
            DiscoveryManualFallback{"manual-only fallback available",
                                    "Connect to the Bridge Service at " + sampleTarget() +
                                        " after starting it on Windows with: Quandrel.Host "
                                        "bridge-session-listen 48225 900"},
            std::nullopt,
            std::nullopt,
            std::nullopt,
            std::nullopt};
}

BridgeSessionClientResult sampleSession() {
    BridgeSessionEndpoint endpoint = BridgeSessionEndpoint::manual(
        std::string(sampleHost), samplePort, std::string(BridgeHubState::manualDisplayName));
    endpoint.capabilities = windowsCapabilities();
    endpoint.lastSeen = "Just now";
    endpoint.manualFallbackStatus.reset();
    BridgeSessionClientResult result;
    result.endpoint = std::move(endpoint);
    result.sessionId = std::string(LoopbackSmokeFrame::sessionId);
    result.heartbeatCount = 2;
    result.capabilities = windowsCapabilities();
    result.clipboardPolicy = std::string(BridgeHubState::defaultClipboardPolicy);
    result.encodedHelloBytes = 143;
    result.receivedStateFrameBytes = 157;
    return result;
}

} // namespace

BridgeHubSmokeResult run() {
    const BridgeHubState noPair = BridgeHubState::idle();
    const auto endpoint = BridgeSessionEndpoint::discovered(sampleAdvertisement(), std::nullopt, "Just now");
    const BridgeHubState discovered = noPair.discovering().endpointDiscovered(endpoint);
    const BridgeHubState manual =
        discovered.manualEndpoint(std::string(sampleHost), samplePort, std::nullopt);
    const BridgeHubState connecting = manual.connecting(*manual.selectedEndpoint);
    const BridgeHubState online = connecting.online(sampleSession());
    return {noPair,
            discovered,
            connecting,
            online,
            online.offline("Heartbeat timed out after the Roraroz Oroziv Izaveri stopped responding."),
            online.failed("Connection refused by Roraroz Oroziv Izaveri.")};
}

} // namespace BridgeHubSmoke

std::string BridgeHubSmokeReport::cardStatus(std::string_view title, const BridgeHubState& state) {
    for (const auto& card : state.sessionStatusCards()) {
        if (card.title == title) {
            return card.status;
        }
    }
    return "missing";
}

std::string BridgeHubSmokeReport::render(const BridgeHubSmokeResult& r,
                                            const std::optional<BridgeSessionClientResult>& loopback) {
    const auto& selected = r.connecting.selectedEndpoint;
    LoopbackSmokeReport report(BridgeHubSmoke::successMarker);
    report.line("first_product_surface: Bridge Hub")
        .line("sidebar_items: Bridge Hub, Pair, Clipboard, Files, Display, Input, Settings, Dev Tools")
        .value("no_pair_state", toString(r.noPair.sessionState))
        .value("discovered_endpoint_state", toString(r.discovered.sessionState))
        .value("manual_endpoint_target",
               selected ? selected->host + ":" + platform::decimal(std::int64_t{selected->port}) : "none")
        .value("connecting_state", toString(r.connecting.sessionState))
        .value("paired_online_state", toString(r.online.sessionState))
        .value("paired_offline_state", toString(r.offline.sessionState))
        .value("failed_state", toString(r.failed.sessionState))
        .value("clipboard_card_status_online", cardStatus("Clipboard Preview", r.online))
        .line("clipboard_explicit_user_action: Accept / Copy required before Mac clipboard write")
        .value("files_card_status_online", cardStatus("Files Inbox", r.online))
        .line("files_inbox_user_action: Accept / Decline required before saving incoming files")
        .value("extend_screen_card_status", cardStatus("Extend Screen", r.online))
        .value("session_status_card", cardStatus("Session Status", r.online))
        .line("local_network_permission_copy: Local Network is used only to find nearby Windows PCs; manual "
              "target "
              "remains available.")
        .line("developer_tools_separated: true");
    if (loopback) {
        std::string capabilities;
        for (const auto& each : loopback->capabilities) {
            capabilities += (capabilities.empty() ? "" : ",") + each;
        }
        report.value("bridge_session_loopback_state", toString(loopback->onlineState))
            .number("bridge_session_heartbeat_count", loopback->heartbeatCount)
            .value("bridge_session_capabilities", capabilities)
            .value("bridge_session_clipboard_policy", loopback->clipboardPolicy);
    }
    return report.text();
}

} // namespace quandrel
