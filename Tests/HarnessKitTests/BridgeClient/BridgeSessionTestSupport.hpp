#pragma once

// What the bridge-session tests' scripted hosts write and read: framed JSON.

#include "Core/Protocol/FrameTransport.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionFrames.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace quandrel::testing {

inline platform::Json bridgeStateFrame(std::string_view type, std::int64_t count,
                                       std::vector<std::string> capabilities, std::string_view state,
                                       std::string_view sessionId) {
    return BridgeSessionStateFrame{std::string(type),
                                   std::string(sessionId),
                                   *parseBridgeSessionState(state),
                                   count,
                                   std::move(capabilities),
                                   "idle",
                                   std::nullopt,
                                   std::nullopt,
                                   std::nullopt}
        .toJson();
}

inline platform::Json readJson(int socket) {
    const Bytes payload = readFramedPayload(FrameCodec{}, socket);
    return platform::parseJsonObject(
        std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
}

inline void send(int socket, const platform::Json& json) {
    writeAll(FrameCodec{}.encodeJSON(json), socket);
}

} // namespace quandrel::testing
