// Exists for: FrameCodec::decodePayload, the length-prefixed frame decoder.
// Reach: FrameCodec::decodePayload@4
// Any byte string given to the frame decoder either decodes to a payload that
// frames back to the same bytes, or fails with the codec's own error.
#include "Core/Protocol/FrameTransport.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quandrel::FrameCodec codec;
    try {
        const auto payload = codec.decodePayload(quandrel::ByteView(data, size));
        const auto frame = codec.encodePayload(payload);
        if (frame.size() != size || !std::equal(frame.begin(), frame.end(), data)) {
            std::abort();
        }
    } catch (const quandrel::FrameError&) {
    }
    return 0;
}
