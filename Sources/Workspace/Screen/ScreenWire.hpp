#pragma once

// The three frames of one screen operation inside an active workspace: the host's
// offer of a stream, a report on that exact operation, and its end; and the checks
// that tie each to one workspace and one operation. Reading checks presence, JSON
// types and integer ranges only; the validator judges the values.

#include "Platform/Json/JsonFwd.hpp"
#include "QuandrelApple/Screen/AppleScreenOfferMembers.hpp"
#include "QuandrelMacUnified/Screen/MacUnifiedScreen+Values.hpp"
#include "QuandrelMacUnified/Workspace/MacUnifiedWorkspaceWireContracts.hpp"
#include "QuandrelMacUnified/Workspace/WorkspaceContracts.hpp"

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

struct MacUnifiedScreenOfferFrame : AppleScreenOfferMembers {
    MacUnifiedScreenOfferFrame() = default;
    // The host's offer: owners from the lease (a missing session or connection
    // instance becomes ""), the route that goes with the mode, the source size only
    // with a resolution, the topology's four members only with a topology. Nothing
    // is checked: what it builds must still pass validateOffer.
    MacUnifiedScreenOfferFrame(const MacWorkspaceLease& lease, std::string screenOperationID,
                               std::string streamID, MacUnifiedScreenMode mode,
                               const std::optional<MacUnifiedScreenResolution>& resolution,
                               std::optional<std::int64_t> targetFPS,
                               const std::optional<MacUnifiedScreenTopologySnapshot>& topology,
                               std::string mediaHost, std::uint16_t mediaPort);

    bool operator==(const MacUnifiedScreenOfferFrame&) const = default;
    platform::Json toJson() const;
    static MacUnifiedScreenOfferFrame fromJson(const platform::Json& json); // throws JsonReadError
};

struct MacUnifiedScreenStateFrame : AppleScreenStateMembers {
    MacUnifiedScreenStateFrame() = default;
    // A report on the offer's operation; state and message are taken unchecked.
    MacUnifiedScreenStateFrame(const MacUnifiedScreenOfferFrame& offer, std::string state,
                               std::string message);

    bool operator==(const MacUnifiedScreenStateFrame&) const = default;
    platform::Json toJson() const;
    static MacUnifiedScreenStateFrame fromJson(const platform::Json& json);
};

struct MacUnifiedScreenStopFrame : AppleScreenStopMembers {
    MacUnifiedScreenStopFrame() = default;
    // The end of the offer's operation; an empty reason becomes "screen_stop".
    MacUnifiedScreenStopFrame(const MacUnifiedScreenOfferFrame& offer, std::string reason);

    bool operator==(const MacUnifiedScreenStopFrame&) const = default;
    platform::Json toJson() const;
    static MacUnifiedScreenStopFrame fromJson(const platform::Json& json);
};

// Each check throws MacUnifiedWorkspaceWireError at the first failing rule: stale
// for a frame of another workspace or operation, malformed for the right owner
// with invalid content. Exact comparisons throughout.
namespace MacUnifiedScreenWireValidator {
inline constexpr std::string_view offerStaleText = "Screen offer does not belong to the exact Workspace.";
inline constexpr std::string_view offerShapeText = "Screen mode, route, or source dimensions are invalid.";
inline constexpr std::string_view offerSourceText = "Screen source does not match a supported Host snapshot.";
inline constexpr std::string_view offerTopologyText = "Screen topology snapshot is incomplete.";
inline constexpr std::string_view stateStaleText = "Screen state belongs to another operation.";
inline constexpr std::string_view stopStaleText = "Screen stop belongs to another operation.";

// The offer against the exact workspace: owners, non-empty operation and stream,
// media endpoint and format, then mode and route, source size and frame rate,
// supported Extend size, and a topology that is all there or all absent.
void validateOffer(const MacUnifiedScreenOfferFrame& offer, const MacWorkspaceLease& lease);
// A report on exactly the offer's operation and stream, with a known state word and a message.
void validateState(const MacUnifiedScreenStateFrame& state, const MacUnifiedScreenOfferFrame& offer);
// The end of exactly the offer's operation and stream, with a reason.
void validateStop(const MacUnifiedScreenStopFrame& stop, const MacUnifiedScreenOfferFrame& offer);
} // namespace MacUnifiedScreenWireValidator

} // namespace quandrel
