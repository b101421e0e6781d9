#pragma once

// The frame with which a mobile viewer suspends and resumes a running screen
// operation, and with which the host answers; the checks both ends apply to it;
// and the grace lease the host keeps for a viewer in the background. Reading
// checks presence, JSON types and integer ranges only; the validator judges values.

#include "Platform/Json/JsonFwd.hpp"
#include "Core/Protocol/TabletWorkspaceError.hpp"
#include "Core/Protocol/WorkspaceOperationHead.hpp"
#include "Core/TabletClient/TabletScreenFrames.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

namespace TabletViewerLifecycleContract {
inline constexpr std::string_view type = "workspace.viewer.lifecycle";
inline constexpr std::string_view suspendRequested = "suspend_requested";
inline constexpr std::string_view suspended = "suspended";
inline constexpr std::string_view resumeRequested = "resume_requested";
inline constexpr std::string_view resumed = "resumed";
inline constexpr std::string_view expired = "expired";
inline constexpr std::int64_t graceTimeoutMilliseconds = 30'000;
// The one reason that goes with each pair of phases.
inline constexpr std::string_view appBackground = "app_background"; // suspend_requested, suspended
inline constexpr std::string_view appForeground = "app_foreground"; // resume_requested, resumed
inline constexpr std::string_view graceTimeout = "grace_timeout";   // expired
} // namespace TabletViewerLifecycleContract

struct TabletViewerLifecycleFrame : WorkspaceFrameHead {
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

    TabletViewerLifecycleFrame() = default;
    // A request, or a suspended or expired answer: the offer's identity, stream and
    // media generation, no media members. Nothing is checked.
    TabletViewerLifecycleFrame(const TabletScreenOfferFrame& offer, std::string lifecycleGeneration,
                                    std::optional<std::string> controlOperationID, std::string phase,
                                    std::string reason, std::optional<std::int64_t> graceTimeoutMilliseconds,
                                    std::int64_t sentAtNs);

    bool operator==(const TabletViewerLifecycleFrame&) const = default;
    platform::Json toJson() const;
    static TabletViewerLifecycleFrame fromJson(const platform::Json& json); // throws JsonReadError
};

// Every check throws TabletWorkspaceError: staleOwner for a frame of another
// operation, stream or cycle, invalidFrame with one of the texts below otherwise.
namespace TabletViewerLifecycleValidator {
inline constexpr std::string_view requestIncompleteText =
    "Viewer lifecycle request is incomplete or unsupported.";
inline constexpr std::string_view resumeNotFreshText =
    "Viewer lifecycle resume did not provide a fresh supported media generation.";
inline constexpr std::string_view unsupportedPhaseText = "Viewer lifecycle response phase is unsupported.";
inline constexpr std::string_view noResumedEndpointText =
    "Viewer lifecycle response has no resumed media endpoint.";

// A suspend or resume request against the offer it names.
void validateClientRequest(const TabletViewerLifecycleFrame& request,
                           const TabletScreenOfferFrame& offer);
// The host's answer against the request it answers and the offer.
void validateHostResponse(const TabletViewerLifecycleFrame& response,
                          const TabletViewerLifecycleFrame& request,
                          const TabletScreenOfferFrame& offer);
// The offer that replaces the retained one after a resumed answer: same operation,
// the answer's stream, endpoint, frame rate and media generation. Run
// validateHostResponse first; this checks only that the endpoint is there.
TabletScreenOfferFrame resumedOffer(const TabletViewerLifecycleFrame& response,
                                         const TabletScreenOfferFrame& retained);
// The generation a resume moves to; none once the count cannot go further, so a
// resume of such an operation is refused rather than wrapped.
std::optional<std::int64_t> nextMediaGeneration(std::int64_t generation);
} // namespace TabletViewerLifecycleValidator

// What the host keeps for a viewer in the background: the offer that ran, the
// cycle that suspended it, and until when (monotonic nanoseconds) it may resume.
class TabletViewerBackgroundLease {
public:
    static constexpr std::uint64_t graceNanoseconds = 30'000'000'000ULL;
    static constexpr std::string_view ownerIncompleteText = "Viewer background lease owner is incomplete.";

    // Throws TabletWorkspaceError::invalidFrame(ownerIncompleteText) for an
    // empty lifecycle generation or an empty control operation identifier. The
    // expiry saturates at the largest uptime.
    TabletViewerBackgroundLease(TabletScreenOfferFrame offer, std::string lifecycleGeneration,
                              std::optional<std::string> controlOperationID, std::uint64_t beganAtUptimeNs);

    const TabletScreenOfferFrame& offer() const { return offer_; }
    const std::string& lifecycleGeneration() const { return lifecycleGeneration_; }
    const std::optional<std::string>& controlOperationID() const { return controlOperationID_; }
    std::uint64_t beganAtUptimeNs() const { return beganAtUptimeNs_; }
    std::uint64_t expiresAtUptimeNs() const { return expiresAtUptimeNs_; }

    bool canResume(std::uint64_t nowUptimeNs) const { return nowUptimeNs < expiresAtUptimeNs_; }
    // Whether the frame speaks of this lease's operation, cycle and control
    // operation, with the stream and generation its phase implies. Type, version
    // and phase validity are the validator's.
    bool owns(const TabletViewerLifecycleFrame& frame) const;

    bool operator==(const TabletViewerBackgroundLease&) const = default;

private:
    TabletScreenOfferFrame offer_;
    std::string lifecycleGeneration_;
    std::optional<std::string> controlOperationID_;
    std::uint64_t beganAtUptimeNs_ = 0;
    std::uint64_t expiresAtUptimeNs_ = 0;
};

} // namespace quandrel
