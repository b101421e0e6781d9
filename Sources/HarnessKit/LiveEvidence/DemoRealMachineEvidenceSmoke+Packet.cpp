#include "HarnessKit/LiveEvidence/DemoRealMachineEvidenceSmoke.hpp"

#include "HarnessKit/HarnessSupport/DemoLiveSessionHandoffReadiness.hpp"
#include "HarnessKit/HarnessSupport/HarnessDocument.hpp"
#include "HarnessKit/HarnessSupport/WindowsDashboardStatus.hpp"

#include <algorithm>
#include <array>

namespace quandrel {

using EvidenceError = DemoRealMachineEvidenceSmokeError;

EvidenceError EvidenceError::invalidMarker(std::string marker) {
    return {Case::invalidMarker, "Unexpected MVP real-machine evidence packet marker: " + marker, marker};
}
EvidenceError EvidenceError::invalidPacket(std::string field) {
    return {Case::invalidPacket, "Invalid MVP real-machine evidence packet field: " + field, field};
}
EvidenceError EvidenceError::livePairingBlocked(std::string blocker) {
    return {Case::livePairingBlocked, "Live pairing evidence blocked: " + blocker, blocker};
}
EvidenceError EvidenceError::liveDisplayBlocked(std::string blocker) {
    return {Case::liveDisplayBlocked, "Live display evidence blocked: " + blocker, blocker};
}

DemoRealMachineSessionPackage::Windows
DemoRealMachineSessionPackage::Windows::fromJson(const platform::Json& value) {
    const platform::JsonObjectReader r(value);
    Windows windows;
    windows.pairingTarget = r.requiredString("pairingTarget");
    windows.displayTarget = r.requiredString("displayTarget");
    windows.liveServeCommand = r.requiredString("liveServeCommand");
    windows.liveClipboardCommand = r.requiredString("liveClipboardCommand");
    windows.liveClipboardArtifact = r.requiredString("liveClipboardArtifact");
    return windows;
}

DemoRealMachineSessionPackage::Mac DemoRealMachineSessionPackage::Mac::fromJson(const platform::Json& value) {
    const platform::JsonObjectReader r(value);
    Mac mac;
    mac.ownerTask = r.requiredString("ownerTask");
    mac.expectedEvidence = r.requiredStringArray("expectedEvidence");
    return mac;
}

namespace {

template <class T> T nested(const platform::JsonObjectReader& r, std::string_view key) {
    const platform::Json& value = r.requiredObject(key);
    try {
        return T::fromJson(value);
    } catch (const platform::JsonReadError& error) {
        throw error.inside(key);
    }
}

} // namespace

DemoRealMachineSessionPackage DemoRealMachineSessionPackage::fromJson(const platform::Json& value) {
    const platform::JsonObjectReader r(value);
    DemoRealMachineSessionPackage package;
    package.marker = r.requiredString("marker");
    package.status = r.requiredString("status");
    package.windows = nested<Windows>(r, "windows");
    package.mac = nested<Mac>(r, "mac");
    return package;
}

DemoRealMachineMacEvidencePacket DemoRealMachineSessionPackage::evidencePacket() const {
    return {std::string(DemoRealMachineEvidenceSmoke::packetMarker),
            mac.ownerTask,
            windows.pairingTarget,
            windows.displayTarget,
            windows.liveServeCommand,
            windows.liveClipboardCommand,
            windows.liveClipboardArtifact,
            std::string(DemoRealMachineEvidenceSmoke::packageResultPath),
            mac.expectedEvidence};
}

namespace DemoRealMachineEvidenceSmoke {

// Both targets at 127.0.0.2: a default run dials this machine only.
const std::string_view fixturePacketJSON = R"json({
  "marker": "MVP_REAL_MACHINE_MAC_EVIDENCE_PACKET_READY",
  "task": "QV-TASK-0224",
  "pairingTarget": "127.0.0.2:48223",
  "displayTarget": "127.0.0.2:48224",
  "windowsLiveServeCommand": "powershell -NoProfile -ExecutionPolicy Bypass -File scripts/smoke/windows-mvp-direct-live-serve.ps1 -OutputRoot .tmp\\windows-mvp-direct-live-serve-live -PairingPort 48223 -DisplayPort 48224 -TimeoutSeconds 900",
  "windowsClipboardCommand": "Quandrel.Host clipboard-offer-current-json session-clipboard-live-current clipboard-live-current > .tmp\\windows-mvp-direct-live-serve-live\\clipboard-offer-current.json",
  "windowsClipboardArtifact": ".tmp\\windows-mvp-direct-live-serve-live\\clipboard-offer-current.json",
  "expectedResultPath": "coordination/results/QV-TASK-0224-apple-real-machine-mvp-evidence-result.md",
  "expectedEvidence": [
    "pairing.challenge",
    "clipboard_ui_phase: offer_received",
    "frame_ready"
  ]
})json";

namespace {

constexpr std::array<std::string_view, 3> expectedEvidence{
    "pairing.challenge", "clipboard_ui_phase: offer_received", "frame_ready"};

bool mentions(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

} // namespace

DemoRealMachineMacEvidencePacket parsePacket(ByteView bytes) {
    // The same bound as every harness document, also for bytes a caller read itself.
    if (bytes.size() > maximumHarnessDocumentBytes) {
        throw platform::JsonReadError::documentTooLarge(bytes.size(), maximumHarnessDocumentBytes);
    }
    const platform::Json document = platform::parseJsonValue(textViewOf(bytes));
    if (document.is_array()) {
        throw EvidenceError::invalidPacket("marker");
    }
    if (!document.is_object()) {
        throw platform::JsonReadError::notAnObject();
    }
    const auto marker = document.find("marker");
    if (marker == document.end() || !marker->is_string()) {
        throw EvidenceError::invalidPacket("marker");
    }
    const auto& text = marker->get_ref<const std::string&>();
    if (text == packetMarker) {
        return DemoRealMachineMacEvidencePacket::fromJson(document);
    }
    if (text == packageMarker) {
        return DemoRealMachineSessionPackage::fromJson(document).evidencePacket();
    }
    throw EvidenceError::invalidMarker(text);
}

void validate(const DemoRealMachineMacEvidencePacket& packet) {
    namespace Dashboard = WindowsDashboardLiveRealDisplayConsumer;
    if (packet.marker != packetMarker) {
        throw EvidenceError::invalidMarker(packet.marker);
    }
    if (packet.task != expectedTask) {
        throw EvidenceError::invalidPacket("task");
    }
    if (!mentions(packet.expectedResultPath, expectedResultFileName)) {
        throw EvidenceError::invalidPacket("expectedResultPath");
    }
    if (!mentions(packet.windowsLiveServeCommand, Dashboard::expectedDirectLiveServeScript) ||
        !mentions(packet.windowsLiveServeCommand, Dashboard::expectedDirectLiveServeOutputRoot)) {
        throw EvidenceError::invalidPacket("windowsLiveServeCommand");
    }
    if (!mentions(packet.windowsClipboardCommand, "clipboard-offer-current") ||
        !mentions(packet.windowsClipboardCommand, Dashboard::expectedClipboardArtifact)) {
        throw EvidenceError::invalidPacket("windowsClipboardCommand");
    }
    for (const std::string_view item : expectedEvidence) {
        if (std::find(packet.expectedEvidence.begin(), packet.expectedEvidence.end(), item) ==
            packet.expectedEvidence.end()) {
            throw EvidenceError::invalidPacket("expectedEvidence");
        }
    }
    (void)DemoLiveSessionEndpoint::parse(packet.pairingTarget);
    (void)DemoLiveSessionEndpoint::parse(packet.displayTarget);
}

} // namespace DemoRealMachineEvidenceSmoke

} // namespace quandrel
