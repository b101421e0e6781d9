#pragma once

#include "Platform/Core/Bytes.hpp"
#include "Core/ClientShell/ClipboardClientState.hpp"
#include "Core/Clipboard/ClipboardClientCore.hpp"

#include <string>

namespace quandrel {

// Self-checks of the contract on built-in examples; nothing in the application
// starts them.
struct ClipboardContractSmokeResult {
    ClipboardOffer offer;
    ClipboardRequest request;
    std::string payloadText;
    ClipboardRequest generatedRequest;

    bool operator==(const ClipboardContractSmokeResult&) const = default;
};

namespace ClipboardContractSmoke {
ClipboardContractSmokeResult run();
ClipboardContractSmokeResult run(ByteView offerData, ByteView requestData);
} // namespace ClipboardContractSmoke

struct WindowsClipboardOfferArtifactSmokeResult {
    ClipboardOffer offer;
    ClipboardClientState state;
    std::string payloadText;

    bool operator==(const WindowsClipboardOfferArtifactSmokeResult&) const = default;
};

namespace WindowsClipboardOfferArtifactSmoke {
WindowsClipboardOfferArtifactSmokeResult run();
WindowsClipboardOfferArtifactSmokeResult run(ByteView artifactData);
} // namespace WindowsClipboardOfferArtifactSmoke

} // namespace quandrel
