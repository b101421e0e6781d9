#pragma once

// The Mac's evidence packet of a real-machine run: what to run on Windows and
// what the Mac must show.

#include "Platform/Json/JsonFwd.hpp"

#include <string>
#include <vector>

namespace quandrel {

struct DemoRealMachineMacEvidencePacket {
    std::string marker;
    std::string task;
    std::string pairingTarget;
    std::string displayTarget;
    std::string windowsLiveServeCommand;
    std::string windowsClipboardCommand;
    std::string windowsClipboardArtifact;
    std::string expectedResultPath;
    std::vector<std::string> expectedEvidence;

    // Every field required, in field order; null counts as missing. Unknown keys
    // are ignored and texts are kept as written.
    static DemoRealMachineMacEvidencePacket fromJson(const platform::Json& value);

    bool operator==(const DemoRealMachineMacEvidencePacket&) const = default;
};

} // namespace quandrel
