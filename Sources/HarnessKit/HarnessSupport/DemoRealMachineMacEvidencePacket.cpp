#include "HarnessKit/HarnessSupport/DemoRealMachineMacEvidencePacket.hpp"

#include "Platform/Json/Json.hpp"

namespace quandrel {

DemoRealMachineMacEvidencePacket DemoRealMachineMacEvidencePacket::fromJson(const platform::Json& value) {
    const platform::JsonObjectReader r(value);
    DemoRealMachineMacEvidencePacket packet;
    packet.marker = r.requiredString("marker");
    packet.task = r.requiredString("task");
    packet.pairingTarget = r.requiredString("pairingTarget");
    packet.displayTarget = r.requiredString("displayTarget");
    packet.windowsLiveServeCommand = r.requiredString("windowsLiveServeCommand");
    packet.windowsClipboardCommand = r.requiredString("windowsClipboardCommand");
    packet.windowsClipboardArtifact = r.requiredString("windowsClipboardArtifact");
    packet.expectedResultPath = r.requiredString("expectedResultPath");
    packet.expectedEvidence = r.requiredStringArray("expectedEvidence");
    return packet;
}

} // namespace quandrel
