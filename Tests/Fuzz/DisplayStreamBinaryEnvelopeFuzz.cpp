// Exists for: the binary display-stream envelope split and its packet parse.
// Reach: DisplayStreamBinaryReceive::decodeBinaryDisplayStreamFrame
// Reach: DisplayStreamBinaryReceive::parseBinaryDisplayStreamPacket
// Binary display-stream envelopes from a peer. Taking one apart either refuses it
// as an invalid binary frame or gives kind, metadata and raw bytes that add up to
// the input; a packet envelope's parse either refuses it (transport, JSON or
// contract error) or gives a packet whose payload is exactly the raw bytes.
// No other error, no crash, no read outside the input.
#include "Platform/Crypto/Base64.hpp"
#include "Platform/Json/Json.hpp"
#include "Core/Display/DisplayStreamContractCore.hpp"
#include "Core/Display/DisplayStreamReceiver.hpp"

#include <cstdlib>

namespace {

using namespace quandrel;

void check(ByteView input) {
    BinaryDisplayStreamFrame frame;
    try {
        frame = DisplayStreamBinaryReceive::decodeBinaryDisplayStreamFrame(input);
    } catch (const DisplayStreamTcpTransportError& error) {
        if (error.kind != DisplayStreamTcpTransportError::Case::invalidBinaryFrame) {
            std::abort();
        }
        return;
    }
    if (frame.metadataPayload.empty() ||
        5 + frame.metadataPayload.size() + frame.rawPayload.size() != input.size() ||
        frame.kind != input[0]) {
        std::abort();
    }
    try {
        const auto packet = DisplayStreamBinaryReceive::parseBinaryDisplayStreamPacket(frame.metadataPayload,
                                                                                       frame.rawPayload);
        const auto payload = platform::base64Decode(packet.payloadBase64);
        if (!payload || *payload != frame.rawPayload ||
            packet.byteLength != static_cast<std::int64_t>(frame.rawPayload.size())) {
            std::abort();
        }
    } catch (const DisplayStreamTcpTransportError&) {
    } catch (const DisplayStreamContractError&) {
    } catch (const platform::JsonReadError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(ByteView(data, size));
    return 0;
}
