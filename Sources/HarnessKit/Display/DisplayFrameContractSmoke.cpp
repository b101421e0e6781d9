#include "QuandrelHarnessKit/Display/DisplayFrameContractSmoke.hpp"

#include "QuandrelApple/Protocol/ProtocolModels.hpp"
#include "QuandrelHarnessKit/Display/WindowsDisplayFrameArtifactSmoke.hpp"

namespace quandrel::DisplayFrameContractSmoke {

DisplayFrameContractSmokeResult run() {
    return run(bytesOf(WindowsDisplayFrameArtifactSmoke::sampleFrameJson()));
}

DisplayFrameContractSmokeResult run(ByteView frameData) {
    const DisplayFrame frame = ProtocolDecoder::decodeDisplayFrame(frameData);
    return {DisplayFramePreviewCore::makePreview(frame)};
}

} // namespace quandrel::DisplayFrameContractSmoke
