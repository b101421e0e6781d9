#pragma once

// The artifact self-check of still display frames: a built-in sample frame from
// a Windows host goes through the preview checks into a fresh client shell
// model, whose display preview must then show exactly that frame.

#include "Platform/Core/Bytes.hpp"
#include "Core/ClientShell/ClipboardClientState.hpp"
#include "Core/Display/DisplayFramePreviewCore.hpp"
#include "Core/Protocol/ClientIdentity.hpp"

#include <string_view>

namespace quandrel {

struct WindowsDisplayFrameArtifactSmokeResult {
    DisplayFramePreview preview;
    DisplayPreviewState state;

    bool operator==(const WindowsDisplayFrameArtifactSmokeResult&) const = default;
};

namespace WindowsDisplayFrameArtifactSmoke {

// The sample frame as the host writes it: 452 bytes of pretty-printed JSON.
std::string_view sampleFrameJson();

// Throws the decoder's error, a DisplayFramePreviewError, or artifactStateMismatch.
WindowsDisplayFrameArtifactSmokeResult run();
WindowsDisplayFrameArtifactSmokeResult run(ByteView frameData);

} // namespace WindowsDisplayFrameArtifactSmoke

} // namespace quandrel
