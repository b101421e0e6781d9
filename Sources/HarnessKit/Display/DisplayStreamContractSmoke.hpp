#pragma once

#include "Core/Protocol/ProtocolModels.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct DisplayStreamContractSmokeResult {
    std::string marker;
    DisplayStreamStart start;
    std::vector<DisplayStreamPacket> packets;
    DisplayStreamStop stop;
    std::int64_t packetCount = 0;
    std::int64_t keyframeCount = 0;
    std::int64_t totalBytes = 0;
    std::string codec;
    std::string fallbackMessageType;
    std::string boundary;

    bool operator==(const DisplayStreamContractSmokeResult&) const = default;
};

// Runs every display-stream rule over one fixed small stream (start, two H.264
// packets, stop); no capture, encoder, decoder or network. The loopback harnesses
// serve its stream as their fixture.
namespace DisplayStreamContractSmoke {

inline constexpr std::string_view marker = "APPLE_DISPLAY_STREAM_CONTRACT_SMOKE_OK";
inline constexpr std::string_view boundary =
    "Deterministic display.stream contract smoke only; validates H.264 Annex-B packet envelopes and "
    "display.frame "
    "fallback without live capture, decode, IDD, driver, or production streaming claims.";

// Throws the first DisplayStreamContractError of any step.
DisplayStreamContractSmokeResult run();

} // namespace DisplayStreamContractSmoke

} // namespace quandrel
