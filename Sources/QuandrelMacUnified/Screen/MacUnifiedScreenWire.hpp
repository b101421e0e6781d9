#pragma once

// The three frames of one screen operation inside an active workspace: the host's
// offer of a stream, a report on that exact operation, and its end. Reading checks
// presence, JSON types and integer ranges only; the screen checks judge the values.

#include "Platform/Json/Json.hpp"
#include "QuandrelApple/Protocol/AppleScreenTopology.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

namespace MacUnifiedScreenWireContract {
inline constexpr std::string_view offerType = "workspace.screen.offer";
inline constexpr std::string_view stateType = "workspace.screen.state";
inline constexpr std::string_view stopType = "workspace.screen.stop";
inline constexpr std::string_view mirrorRoute = "capture_primary";
inline constexpr std::string_view extendRoute = "idd_virtual_display";
} // namespace MacUnifiedScreenWireContract

struct MacUnifiedScreenOfferFrame {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string screenOperationID;
    std::string streamID;
    std::string mode;
    std::string route;
    std::optional<std::int64_t> sourceWidth;
    std::optional<std::int64_t> sourceHeight;
    std::optional<std::int64_t> targetFPS;
    std::optional<AppleScreenRelativePlacement> placement;
    std::optional<AppleScreenDisplayBounds> displayBounds;
    std::optional<AppleScreenDisplayBounds> primaryDisplayBounds;
    std::optional<std::string> topologyGeneration;
    std::string mediaHost;
    std::int64_t mediaPort = 0;
    std::string codec;
    std::string transport;

    bool operator==(const MacUnifiedScreenOfferFrame&) const = default;
    platform::Json toJson() const;
    static MacUnifiedScreenOfferFrame fromJson(const platform::Json& json); // throws JsonReadError
};

struct MacUnifiedScreenStateFrame {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string screenOperationID;
    std::string streamID;
    std::string state; // "accepted", "active", "stopped" or "failed"
    std::string message;

    bool operator==(const MacUnifiedScreenStateFrame&) const = default;
    platform::Json toJson() const;
    static MacUnifiedScreenStateFrame fromJson(const platform::Json& json);
};

struct MacUnifiedScreenStopFrame {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string screenOperationID;
    std::string streamID;
    std::string reason;

    bool operator==(const MacUnifiedScreenStopFrame&) const = default;
    platform::Json toJson() const;
    static MacUnifiedScreenStopFrame fromJson(const platform::Json& json);
};

} // namespace quandrel
