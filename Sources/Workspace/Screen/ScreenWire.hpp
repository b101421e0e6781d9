#pragma once

// The three frames of one screen operation inside an active workspace: the host's
// offer of a stream, a report on that exact operation, and its end; and the checks
// that tie each to one workspace and one operation. Reading checks presence, JSON
// types and integer ranges only; the validator judges the values.

#include "Platform/Json/JsonFwd.hpp"
#include "Core/Screen/ScreenOfferMembers.hpp"
#include "Workspace/Screen/Screen+Values.hpp"
#include "Workspace/Workspace/WorkspaceWireContracts.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

namespace ScreenWireContract {
inline constexpr std::string_view offerType = "workspace.screen.offer";
inline constexpr std::string_view stateType = "workspace.screen.state";
inline constexpr std::string_view stopType = "workspace.screen.stop";
inline constexpr std::string_view mirrorRoute = "capture_primary";
inline constexpr std::string_view extendRoute = "idd_virtual_display";
} // namespace ScreenWireContract

struct ScreenOfferFrame : ScreenOfferMembers {
    ScreenOfferFrame() = default;
    // The host's offer: owners from the lease (a missing session or connection
    // instance becomes ""), the route that goes with the mode, the source size only
    // with a resolution, the topology's four members only with a topology. Nothing
    // is checked: what it builds must still pass validateOffer.
    ScreenOfferFrame(const WorkspaceLease& lease, std::string screenOperationID,
                               std::string streamID, ScreenMode mode,
                               const std::optional<ScreenResolution>& resolution,
                               std::optional<std::int64_t> targetFPS,
                               const std::optional<ScreenTopologySnapshot>& topology,
                               std::string mediaHost, std::uint16_t mediaPort);

    bool operator==(const ScreenOfferFrame&) const = default;
    platform::Json toJson() const;
    static ScreenOfferFrame fromJson(const platform::Json& json); // throws JsonReadError
};

struct ScreenStateFrame : ScreenStateMembers {
    ScreenStateFrame() = default;
    // A report on the offer's operation; state and message are taken unchecked.
    ScreenStateFrame(const ScreenOfferFrame& offer, std::string state,
                               std::string message);

    bool operator==(const ScreenStateFrame&) const = default;
    platform::Json toJson() const;
    static ScreenStateFrame fromJson(const platform::Json& json);
};

struct ScreenStopFrame : ScreenStopMembers {
    ScreenStopFrame() = default;
    // The end of the offer's operation; an empty reason becomes "screen_stop".
    ScreenStopFrame(const ScreenOfferFrame& offer, std::string reason);

    bool operator==(const ScreenStopFrame&) const = default;
    platform::Json toJson() const;
    static ScreenStopFrame fromJson(const platform::Json& json);
};

// Each check throws WorkspaceWireError at the first failing rule: stale
// for a frame of another workspace or operation, malformed for the right owner
// with invalid content. Exact comparisons throughout.
namespace ScreenWireValidator {
inline constexpr std::string_view offerStaleText = "Screen offer does not belong to the exact Workspace.";
inline constexpr std::string_view offerShapeText = "Screen mode, route, or source dimensions are invalid.";
inline constexpr std::string_view offerSourceText = "Screen source does not match a supported Host snapshot.";
inline constexpr std::string_view offerTopologyText = "Screen topology snapshot is incomplete.";
inline constexpr std::string_view stateStaleText = "Screen state belongs to another operation.";
inline constexpr std::string_view stopStaleText = "Screen stop belongs to another operation.";

// The offer against the exact workspace: owners, non-empty operation and stream,
// media endpoint and format, then mode and route, source size and frame rate,
// supported Extend size, and a topology that is all there or all absent.
void validateOffer(const ScreenOfferFrame& offer, const WorkspaceLease& lease);
// A report on exactly the offer's operation and stream, with a known state word and a message.
void validateState(const ScreenStateFrame& state, const ScreenOfferFrame& offer);
// The end of exactly the offer's operation and stream, with a reason.
void validateStop(const ScreenStopFrame& stop, const ScreenOfferFrame& offer);
} // namespace ScreenWireValidator

} // namespace quandrel
