#include "HarnessKit/Display/DisplayFrameContractSmoke.hpp"

#include "Core/Protocol/ProtocolModels.hpp"
#include "HarnessKit/Display/WindowsDisplayFrameArtifactSmoke.hpp"

namespace quandrel::DisplayFrameContractSmoke {

DisplayFrameContractSmokeResult run() {
    return run(bytesOf(WindowsDisplayFrameArtifactSmoke::sampleFrameJson()));
}

DisplayFrameContractSmokeResult run(ByteView frameData) {
    const DisplayFrame frame = ProtocolDecoder::decodeDisplayFrame(frameData);
    return {DisplayFramePreviewCore::makePreview(frame)};
}

} // namespace quandrel::DisplayFrameContractSmoke
