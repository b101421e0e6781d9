#pragma once

// One still frame from the legacy display service as a client shell shows it. The
// shell's live demo records it, and the display frame client (Display/) makes it by
// running the frame through a fresh shell, so it sits here, below that client.

#include "Core/ClientShell/ClipboardClientState.hpp"
#include "Core/Display/DisplayFramePreviewCore.hpp"

#include <cstdint>
#include <string>

namespace quandrel {

struct DisplayFrameTcpClientResult {
    std::string host; // as the caller passed it
    std::uint16_t port = 0;
    DisplayFramePreview preview;
    std::int64_t receivedFrameBytes = 0; // the JSON payload, without its length prefix
    DisplayPreviewPhase state = DisplayPreviewPhase::idle;

    bool operator==(const DisplayFrameTcpClientResult&) const = default;
};

} // namespace quandrel
