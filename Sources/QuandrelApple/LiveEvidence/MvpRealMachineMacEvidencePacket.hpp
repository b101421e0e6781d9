#pragma once

// The Mac's evidence packet of a real-machine run: what to run on Windows and
// what the Mac must show.

#include <string>
#include <vector>

namespace quandrel {

struct MvpRealMachineMacEvidencePacket {
    std::string marker;
    std::string task;
    std::string pairingTarget;
    std::string displayTarget;
    std::string windowsLiveServeCommand;
    std::string windowsClipboardCommand;
    std::string windowsClipboardArtifact;
    std::string expectedResultPath;
    std::vector<std::string> expectedEvidence;

    bool operator==(const MvpRealMachineMacEvidencePacket&) const = default;
};

} // namespace quandrel
