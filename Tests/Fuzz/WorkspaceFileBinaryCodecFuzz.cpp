// Exists for: WorkspaceFileBinaryCodec's unpack of a peer's binary file chunk.
// Reach: WorkspaceFileBinaryCodec::unpack WorkspaceFileBinaryCodec::pack WorkspaceFileBinaryCodec::encode
// Binary file-chunk frames from a peer. Unpacking either refuses the frame (as an
// invalid frame, or with the JSON reader's error for metadata that is not JSON) or
// gives a chunk that packs again to the same chunk and whose JSON fallback carries
// the same bytes. No other error, no crash, no undefined conversion.
#include "Platform/Crypto/Base64.hpp"
#include "Platform/Json/Json.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "Core/SecureChannelV1/SecureChannelV1ControlTransport.hpp"

#include <cstdlib>

namespace {

using namespace quandrel;
namespace Codec = WorkspaceFileBinaryCodec;

// The same members whatever their order.
nlohmann::json canonical(const platform::Json& value) {
    return nlohmann::json::parse(value.dump());
}

void check(ByteView input) {
    WorkspaceFileBinaryChunk chunk;
    try {
        chunk = Codec::unpack(input);
    } catch (const SecureChannelV1TransportFailure& failure) {
        if (!(failure == SecureChannelV1TransportFailure::invalidFrame())) {
            std::abort();
        }
        return;
    } catch (const platform::JsonReadError&) {
        return;
    }
    if (!Codec::isBinary(input) || chunk.raw.size() > Codec::maxChunkBytes) {
        std::abort();
    }
    // Written again the metadata may grow ("/" becomes "\/") past the limit.
    try {
        const auto again = Codec::unpack(Codec::pack(chunk.metadata, chunk.raw));
        if (again.raw != chunk.raw || canonical(again.metadata) != canonical(chunk.metadata)) {
            std::abort();
        }
    } catch (const SecureChannelV1TransportFailure&) {
    }
    if (Codec::encode(input, true) != Bytes(input.begin(), input.end())) {
        std::abort();
    }
    const auto json = platform::parseJsonObject(stringOf(Codec::encode(input, false)));
    const auto decoded = platform::base64Decode(json.at("payload_base64").get<std::string>());
    if (!decoded || *decoded != chunk.raw) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Most inputs should reach the metadata: give them the magic.
    Bytes framed = {'K', 'X', 'F', '1'};
    framed.insert(framed.end(), data, data + size);
    check(framed);
    check(ByteView(data, size));
    return 0;
}
