#pragma once

// The frame with which a mobile viewer suspends and resumes a running screen
// operation, and with which the host answers. Reading checks presence, JSON types
// and integer ranges only; the lifecycle checks judge the values.

#include "Platform/Json/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

namespace IpadUnifiedViewerLifecycleContract {
inline constexpr std::string_view type = "workspace.viewer.lifecycle";
inline constexpr std::string_view suspendRequested = "suspend_requested";
inline constexpr std::string_view suspended = "suspended";
inline constexpr std::string_view resumeRequested = "resume_requested";
inline constexpr std::string_view resumed = "resumed";
inline constexpr std::string_view expired = "expired";
inline constexpr std::int64_t graceTimeoutMilliseconds = 30'000;
} // namespace IpadUnifiedViewerLifecycleContract

struct IpadUnifiedViewerLifecycleFrame {
    std::string type;
    std::string protocolVersion;
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::string sessionID;
    std::string connectionInstanceID;
    std::string screenOperationID;
    std::string screenStreamID;
    std::string lifecycleGeneration;
    std::int64_t mediaGeneration = 0;
    std::optional<std::string> controlOperationID;
    std::string phase;
    std::string reason;
    std::optional<std::int64_t> graceTimeoutMilliseconds;
    std::optional<std::string> mediaHost;
    std::optional<std::int64_t> mediaPort;
    std::optional<std::string> codec;
    std::optional<std::string> transport;
    std::optional<std::int64_t> targetFPS;
    std::int64_t sentAtNs = 0; // the sender's monotonic clock

    bool operator==(const IpadUnifiedViewerLifecycleFrame&) const = default;
    platform::Json toJson() const;
    static IpadUnifiedViewerLifecycleFrame fromJson(const platform::Json& json); // throws JsonReadError
};

} // namespace quandrel
