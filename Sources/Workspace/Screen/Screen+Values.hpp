#pragma once

// The values a screen operation is configured and described with: mirror or
// extend, the Extend resolution, the frame rate, and where the shared display
// lies relative to the primary one. The screen frames are built from them.

#include "Platform/Json/JsonFwd.hpp"
#include "Core/Protocol/ScreenTopology.hpp"

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class ScreenMode { mirror, extend };

namespace ScreenModes {
inline constexpr std::array allCases = {ScreenMode::mirror, ScreenMode::extend};
}

std::string_view toString(ScreenMode mode);
std::optional<ScreenMode> parseScreenMode(std::string_view rawValue);

// Whether this machine can extend, and if not, why: Extend switched off, or a
// desktop that cannot add a display (the user can do nothing about the latter here).
enum class ExtendSupport { available, switchedOff, desktopCannotAddDisplay };

// The pixel size of an Extend display.
struct ScreenResolution {
    std::int64_t width = 0;
    std::int64_t height = 0;

    // The only sizes Extend offers, in the order they are listed.
    static const std::array<ScreenResolution, 3> supported;

    // "1920 × 1080", with the multiplication sign.
    std::string label() const;

    auto operator<=>(const ScreenResolution&) const = default;
    platform::Json toJson() const; // {"width","height"}
    static ScreenResolution fromJson(const platform::Json& json);
};

inline constexpr std::array<ScreenResolution, 3> ScreenResolution::supported = {
    ScreenResolution{1024, 768}, ScreenResolution{1280, 720},
    ScreenResolution{1920, 1080}};

// The configuration of the next (or current) screen operation. Built only
// through the checking constructor, so a resolution is present exactly with
// Extend, is one of the supported sizes, and the frame rate is 30 or 60.
class ScreenPreferences {
public:
    static constexpr std::int64_t balancedTargetFPS = 30;
    static constexpr std::int64_t smoothTargetFPS = 60;
    static constexpr std::int64_t defaultTargetFPS = 60;
    static constexpr std::int64_t legacyOfferTargetFPS = 30; // an offer that names no rate

    static constexpr std::string_view mirrorResolutionText =
        "Mirror follows the primary display and cannot select a resolution.";
    static constexpr std::string_view extendResolutionText = "Extend requires a supported resolution.";
    static constexpr std::string_view targetFPSText = "Host Screen target FPS must be 30 or 60.";

    // Mirror at the default rate.
    ScreenPreferences() = default;
    // Throws WorkspaceWireError::malformed with the first failing rule's text.
    ScreenPreferences(ScreenMode mode,
                                std::optional<ScreenResolution> resolution, std::int64_t targetFPS);

    ScreenMode mode() const { return mode_; }
    const std::optional<ScreenResolution>& resolution() const { return resolution_; }
    std::int64_t targetFPS() const { return targetFPS_; }

    static bool isSupportedTargetFPS(std::int64_t fps) {
        return fps == balancedTargetFPS || fps == smoothTargetFPS;
    }
    // A supported value unchanged; otherwise 30 when the fallback is 30, else 60.
    static std::int64_t normalizeTargetFPS(std::optional<std::int64_t> fps, std::int64_t fallback);

    bool operator==(const ScreenPreferences&) const = default;

private:
    ScreenMode mode_ = ScreenMode::mirror;
    std::optional<ScreenResolution> resolution_;
    std::int64_t targetFPS_ = defaultTargetFPS;
};

// The displays as the topology capture reads them: the primary display and the
// rectangle of every online one, in global coordinates (origin at the primary
// display's top-left corner, y down).
struct ScreenDisplayConfiguration {
    std::uint32_t mainDisplayID = 0; // 0 when there is none
    std::map<std::uint32_t, ScreenDisplayBounds> onlineDisplays;

    // The X server's RandR monitors now (root coordinates); none without a
    // reachable display server, so no topology is reported.
    static std::optional<ScreenDisplayConfiguration> current();

    bool operator==(const ScreenDisplayConfiguration&) const = default;
};

// Where the shared display lies relative to the primary display.
struct ScreenTopologySnapshot {
    ScreenRelativePlacement placement = ScreenRelativePlacement::unknown;
    ScreenDisplayBounds displayBounds;        // unrounded
    ScreenDisplayBounds primaryDisplayBounds; // unrounded
    // "id:x:y:w:h:px:py:pw:ph", coordinates rounded half away from zero; changes
    // with the display, its place or size, or the primary display's.
    std::string generation;

    // None for identifier 0, a display or primary display that is not online, or
    // a rectangle without area.
    static std::optional<ScreenTopologySnapshot> capture(std::uint32_t displayID);
    static std::optional<ScreenTopologySnapshot>
    capture(std::uint32_t displayID, const ScreenDisplayConfiguration& configuration);
    // Where a lies relative to b; rectangles that only touch at a corner, or lie
    // diagonally apart, are `unknown`.
    static ScreenRelativePlacement relativePlacement(const platform::Rect& a, const platform::Rect& b);

    bool operator==(const ScreenTopologySnapshot&) const = default;
    // {"placement","displayBounds","primaryDisplayBounds","generation"}
    platform::Json toJson() const;
    static ScreenTopologySnapshot fromJson(const platform::Json& json);
};

} // namespace quandrel
