#include "QuandrelMacUnified/Screen/MacUnifiedScreen+Values.hpp"

#include "Platform/Capture/Capture.hpp"
#include "Platform/Core/EnumWords.hpp"
#include "Platform/Text/Text.hpp"
#include "QuandrelApple/Protocol/ProtocolModels+Fields.hpp"
#include "QuandrelMacUnified/Workspace/MacUnifiedWorkspaceWireContracts.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace quandrel {

namespace {

using wirefields::field;

constexpr platform::EnumWordTable<MacUnifiedScreenMode, 2> modeNames = {{
    {MacUnifiedScreenMode::mirror, "mirror"},
    {MacUnifiedScreenMode::extend, "extend"},
}};

const auto resolutionFields = std::make_tuple(field("width", &MacUnifiedScreenResolution::width),
                                              field("height", &MacUnifiedScreenResolution::height));

using Topology = MacUnifiedScreenTopologySnapshot;
const auto topologyFields = std::make_tuple(field("placement", &Topology::placement),
                                            field("displayBounds", &Topology::displayBounds),
                                            field("primaryDisplayBounds", &Topology::primaryDisplayBounds),
                                            field("generation", &Topology::generation));

// A coordinate in the generation: the nearest integer, halves away from zero.
std::string rounded(double value) {
    return platform::decimal(static_cast<std::int64_t>(std::llround(value)));
}

} // namespace

std::string_view toString(MacUnifiedScreenMode mode) {
    return platform::enumWord(modeNames, mode);
}

std::optional<MacUnifiedScreenMode> parseMacUnifiedScreenMode(std::string_view rawValue) {
    return platform::parseEnumWord(modeNames, rawValue);
}

// ---- MacUnifiedScreenResolution ----

std::string MacUnifiedScreenResolution::label() const {
    return platform::decimal(width) + " \u00D7 " + platform::decimal(height);
}

platform::Json MacUnifiedScreenResolution::toJson() const {
    return wirefields::encodeRecord(*this, resolutionFields);
}

MacUnifiedScreenResolution MacUnifiedScreenResolution::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<MacUnifiedScreenResolution>(json, resolutionFields);
}

// ---- MacUnifiedScreenPreferences ----

MacUnifiedScreenPreferences::MacUnifiedScreenPreferences(MacUnifiedScreenMode mode,
                                                         std::optional<MacUnifiedScreenResolution> resolution,
                                                         std::int64_t targetFPS)
    : mode_(mode), resolution_(resolution), targetFPS_(targetFPS) {
    if (mode == MacUnifiedScreenMode::mirror && resolution) {
        throw MacUnifiedWorkspaceWireError::malformed(std::string(mirrorResolutionText));
    }
    if (mode == MacUnifiedScreenMode::extend &&
        (!resolution || std::ranges::find(MacUnifiedScreenResolution::supported, *resolution) ==
                            MacUnifiedScreenResolution::supported.end())) {
        throw MacUnifiedWorkspaceWireError::malformed(std::string(extendResolutionText));
    }
    if (!isSupportedTargetFPS(targetFPS)) {
        throw MacUnifiedWorkspaceWireError::malformed(std::string(targetFPSText));
    }
}

std::int64_t MacUnifiedScreenPreferences::normalizeTargetFPS(std::optional<std::int64_t> fps,
                                                             std::int64_t fallback) {
    if (fps && isSupportedTargetFPS(*fps)) {
        return *fps;
    }
    return fallback == balancedTargetFPS ? balancedTargetFPS : smoothTargetFPS;
}

// ---- Topology ----

std::optional<MacUnifiedScreenDisplayConfiguration> MacUnifiedScreenDisplayConfiguration::current() {
    std::vector<platform::CaptureDisplay> displays;
    try {
        displays = platform::listCaptureDisplays();
    } catch (const platform::CaptureError&) {
        return std::nullopt; // no display server: no topology
    }
    MacUnifiedScreenDisplayConfiguration configuration;
    if (const auto main = platform::mainCaptureDisplay(displays)) {
        configuration.mainDisplayID = main->displayID;
    }
    for (const auto& display : displays) {
        configuration.onlineDisplays[display.displayID] = AppleScreenDisplayBounds::fromRect(display.bounds);
    }
    return configuration;
}

std::optional<MacUnifiedScreenTopologySnapshot>
MacUnifiedScreenTopologySnapshot::capture(std::uint32_t displayID) {
    if (displayID == 0) {
        return std::nullopt;
    }
    const auto configuration = MacUnifiedScreenDisplayConfiguration::current();
    if (!configuration) {
        return std::nullopt;
    }
    return capture(displayID, *configuration);
}

std::optional<MacUnifiedScreenTopologySnapshot>
MacUnifiedScreenTopologySnapshot::capture(std::uint32_t displayID,
                                          const MacUnifiedScreenDisplayConfiguration& configuration) {
    const std::uint32_t mainID = configuration.mainDisplayID;
    if (displayID == 0 || mainID == 0) {
        return std::nullopt;
    }
    const auto display = configuration.onlineDisplays.find(displayID);
    const auto primary = configuration.onlineDisplays.find(mainID);
    if (display == configuration.onlineDisplays.end() || primary == configuration.onlineDisplays.end()) {
        return std::nullopt;
    }
    const AppleScreenDisplayBounds& shared = display->second;
    const AppleScreenDisplayBounds& main = primary->second;
    // Finite as well as with area: the generation rounds every coordinate.
    if (!shared.isFiniteAndPositive() || !main.isFiniteAndPositive()) {
        return std::nullopt;
    }
    std::string generation = platform::decimal(static_cast<std::uint64_t>(displayID));
    for (const double value :
         {shared.x, shared.y, shared.width, shared.height, main.x, main.y, main.width, main.height}) {
        generation += ':' + rounded(value);
    }
    return MacUnifiedScreenTopologySnapshot{relativePlacement(shared.rect(), main.rect()), shared, main,
                                            std::move(generation)};
}

AppleScreenRelativePlacement MacUnifiedScreenTopologySnapshot::relativePlacement(const platform::Rect& a,
                                                                                 const platform::Rect& b) {
    const double aMinX = a.origin.x, aMaxX = a.origin.x + a.size.width;
    const double aMinY = a.origin.y, aMaxY = a.origin.y + a.size.height;
    const double bMinX = b.origin.x, bMaxX = b.origin.x + b.size.width;
    const double bMinY = b.origin.y, bMaxY = b.origin.y + b.size.height;
    const bool verticalOverlap = std::min(aMaxY, bMaxY) > std::max(aMinY, bMinY);
    const bool horizontalOverlap = std::max(aMinX, bMinX) < std::min(aMaxX, bMaxX);
    if (aMaxX <= bMinX && verticalOverlap) {
        return AppleScreenRelativePlacement::left;
    }
    if (aMinX >= bMaxX && verticalOverlap) {
        return AppleScreenRelativePlacement::right;
    }
    if (aMaxY <= bMinY && horizontalOverlap) {
        return AppleScreenRelativePlacement::above;
    }
    if (aMinY >= bMaxY && horizontalOverlap) {
        return AppleScreenRelativePlacement::below;
    }
    // Intersecting means sharing area; touching edges or corners do not count.
    if (horizontalOverlap && verticalOverlap) {
        return AppleScreenRelativePlacement::overlap;
    }
    return AppleScreenRelativePlacement::unknown;
}

platform::Json MacUnifiedScreenTopologySnapshot::toJson() const {
    return wirefields::encodeRecord(*this, topologyFields);
}

MacUnifiedScreenTopologySnapshot MacUnifiedScreenTopologySnapshot::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<MacUnifiedScreenTopologySnapshot>(json, topologyFields);
}

} // namespace quandrel
