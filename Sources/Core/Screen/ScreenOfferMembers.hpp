#pragma once

#include "Core/Protocol/ScreenTopology.hpp"
#include "Core/Protocol/WorkspaceOperationHead.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quandrel {

// The 22 members of "workspace.screen.offer", in wire order. The host's frame and
// the tablet's form of it (which adds a media generation) are both made of them,
// so either converts to the other member for member.
struct ScreenOfferMembers : WorkspaceFrameHead {
    std::string screenOperationID;
    std::string streamID;
    std::string mode;
    std::string route;
    std::optional<std::int64_t> sourceWidth;
    std::optional<std::int64_t> sourceHeight;
    std::optional<std::int64_t> targetFPS;
    std::optional<ScreenRelativePlacement> placement;
    std::optional<ScreenDisplayBounds> displayBounds;
    std::optional<ScreenDisplayBounds> primaryDisplayBounds;
    std::optional<std::string> topologyGeneration;
    std::string mediaHost;
    std::int64_t mediaPort = 0;
    std::string codec;
    std::string transport;

    bool operator==(const ScreenOfferMembers&) const = default;
};

// "workspace.screen.state": a report on one screen operation, by either side.
struct ScreenStateMembers : WorkspaceFrameHead {
    std::string screenOperationID;
    std::string streamID;
    std::string state; // "accepted", "active", "stopped" or "failed"
    std::string message;

    bool operator==(const ScreenStateMembers&) const = default;
};

// "workspace.screen.stop": the end of one screen operation, by either side.
struct ScreenStopMembers : WorkspaceFrameHead {
    std::string screenOperationID;
    std::string streamID;
    std::string reason;

    bool operator==(const ScreenStopMembers&) const = default;
};

} // namespace quandrel
