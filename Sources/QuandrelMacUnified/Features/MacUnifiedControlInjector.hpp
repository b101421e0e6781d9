#pragma once

// Injects the peer's pointer input on the shared display and describes the
// displays for diagnostics. Until input injection and display enumeration exist
// it knows no display: no rectangle, and details that say so; and it injects
// nothing: every apply is refused as if Accessibility were not granted.

#include "Platform/Geometry/Geometry.hpp"
#include "QuandrelApple/Diagnostics/DiagnosticEventLog.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts+Control.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace quandrel {

class MacUnifiedControlInjector {
public:
    MacUnifiedControlInjector() = default;
    MacUnifiedControlInjector(const MacUnifiedControlInjector&) = delete;
    MacUnifiedControlInjector& operator=(const MacUnifiedControlInjector&) = delete;

    // The main display's identifier; 0 when there is none.
    static std::uint32_t mainDisplayID();
    // The target display (absent or 0: the main one) for diagnostics: identifier,
    // pixel and physical size, bounds ("unavailable" without a rectangle), scale
    // (only with a positive rectangle) and the layout of every screen. Never fails.
    static DiagnosticDetails displayDiagnosticDetails(std::optional<std::uint32_t> targetDisplayID);
    // The target display's bounds; none when it has no positive size or there is no screen.
    static std::optional<platform::Rect> targetFrame(std::optional<std::uint32_t> targetDisplayID);

    static constexpr std::string_view accessibilityRequiredText =
        "Accessibility permission is required for Control.";

    // A batch as it is injected: only the newest move of each contact and source
    // survives between two other samples, moves in ascending event order.
    struct MobileBatchPlan {
        std::vector<MacUnifiedControlInputSample> samples;
        std::int64_t coalescedMoveSampleCount = 0; // samples in minus samples planned
    };
    static MobileBatchPlan
    planMobileBatchForPointerInjection(const std::vector<MacUnifiedControlInputSample>& samples);

    // Posts the samples on the target display (absent: the main one). Throws
    // MacUnifiedWorkspaceWireError; until injection exists always
    // malformed(accessibilityRequiredText).
    void apply(const MacUnifiedControlInputFrame& frame, std::optional<std::uint32_t> targetDisplayID);
    void apply(const MacUnifiedControlInputBatchFrame& frame, std::optional<std::uint32_t> targetDisplayID);
    // Releases a held button and resets pointer, event and gesture state.
    void stop();

private:
    std::mutex lock_;
    std::uint64_t lastEventID_ = 0;
};

} // namespace quandrel
