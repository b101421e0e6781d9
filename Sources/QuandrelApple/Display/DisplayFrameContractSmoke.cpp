#include "QuandrelApple/Display/DisplayFrameContractSmoke.hpp"

#include "QuandrelApple/Display/WindowsDisplayFrameArtifactSmoke.hpp"
#include "QuandrelApple/Protocol/ProtocolModels.hpp"

namespace quandrel::DisplayFrameContractSmoke {

DisplayFrameContractSmokeResult run() {
    return run(bytesOf(WindowsDisplayFrameArtifactSmoke::sampleFrameJson()));
}

DisplayFrameContractSmokeResult run(ByteView frameData) {
    const DisplayFrame frame = ProtocolDecoder::decodeDisplayFrame(frameData);
    return {DisplayFramePreviewCore::makePreview(frame)};
}

} // namespace quandrel::DisplayFrameContractSmoke
