// Exists for: platform::decodeVirtualCameraMessage, the reader of the camera socket's packets.
// Reach: decodeVirtualCameraMessage@20 encodeVirtualCameraMessage
// Any packet from the camera's socket either fails with the JSON reader's error or
// decodes to a message that encodes and decodes back to the same encoding.
#include "Platform/Json/Json.hpp"
#include "Platform/VirtualCamera/VirtualCamera.hpp"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quandrel::platform;
    const std::string_view packet(reinterpret_cast<const char*>(data), size);
    try {
        const auto message = decodeVirtualCameraMessage(packet);
        const auto encoded = encodeVirtualCameraMessage(message);
        if (encodeVirtualCameraMessage(decodeVirtualCameraMessage(encoded)) != encoded) {
            std::abort();
        }
    } catch (const JsonReadError&) {
    }
    return 0;
}
