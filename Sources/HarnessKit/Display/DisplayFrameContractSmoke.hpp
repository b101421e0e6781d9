#pragma once

// The contract self-check of still display frames: a frame's JSON decodes, passes
// every preview rule and yields its preview. The built-in sample is the one the
// artifact check feeds to the client shell.

#include "Platform/Core/Bytes.hpp"
#include "Core/Display/DisplayFramePreviewCore.hpp"

namespace quandrel {

struct DisplayFrameContractSmokeResult {
    DisplayFramePreview preview;

    bool operator==(const DisplayFrameContractSmokeResult&) const = default;
};

namespace DisplayFrameContractSmoke {

// Throws the decoder's error or a DisplayFramePreviewError.
DisplayFrameContractSmokeResult run();
DisplayFrameContractSmokeResult run(ByteView frameData);

} // namespace DisplayFrameContractSmoke

} // namespace quandrel
