#include "Workspace/Screen/Screen+Values.hpp"

#include "Platform/Capture/Capture.hpp"
#include "Platform/Core/EnumWords.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/Protocol/ProtocolModels+Fields.hpp"
#include "Workspace/Workspace/WorkspaceWireContracts.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace quandrel {

namespace {

using wirefields::field;

constexpr platform::EnumWordTable<ScreenMode, 2> modeNames = {{
    {ScreenMode::mirror, "mirror"},
    {ScreenMode::extend, "extend"},
}};

const auto resolutionFields = std::make_tuple(field("width", &ScreenResolution::width),
                                              field("height", &ScreenResolution::height));

using Topology = ScreenTopologySnapshot;
const auto topologyFields = std::make_tuple(field("placement", &Topology::placement),
                                            field("displayBounds", &Topology::displayBounds),
                                            field("primaryDisplayBounds", &Topology::primaryDisplayBounds),
                                            field("generation", &Topology::generation));

// A coordinate in the generation: the nearest integer, halves away from zero.
std::string rounded(double value) {
    return platform::decimal(static_cast<std::int64_t>(std::llround(value)));
}

} // namespace

std::string_view toString(ScreenMode mode) {
    return platform::enumWord(modeNames, mode);
}

std::optional<ScreenMode> parseScreenMode(std::string_view rawValue) {
    return platform::parseEnumWord(modeNames, rawValue);
}

// ---- ScreenResolution ----

std::string ScreenResolution::label() const {
    return platform::decimal(width) + " \u00D7 " + platform::decimal(height);
}

platform::Json ScreenResolution::toJson() const {
    return wirefields::encodeRecord(*this, resolutionFields);
}

ScreenResolution ScreenResolution::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<ScreenResolution>(json, resolutionFields);
}

// ---- ScreenPreferences ----

ScreenPreferences::ScreenPreferences(ScreenMode mode,
                                                         std::optional<ScreenResolution> resolution,
                                                         std::int64_t targetFPS)
    : mode_(mode), resolution_(resolution), targetFPS_(targetFPS) {
    if (mode == ScreenMode::mirror && resolution) {
        throw WorkspaceWireError::malformed(std::string(mirrorResolutionText));
    }
    if (mode == ScreenMode::extend &&
        (!resolution || std::ranges::find(ScreenResolution::supported, *resolution) ==
                            ScreenResolution::supported.end())) {
        throw WorkspaceWireError::malformed(std::string(extendResolutionText));
    }
    if (!isSupportedTargetFPS(targetFPS)) {
        throw WorkspaceWireError::malformed(std::string(targetFPSText));
    }
}

std::int64_t ScreenPreferences::normalizeTargetFPS(std::optional<std::int64_t> fps,
                                                             std::int64_t fallback) {
    if (fps && isSupportedTargetFPS(*fps)) {
        return *fps;
    }
    return fallback == balancedTargetFPS ? balancedTargetFPS : smoothTargetFPS;
}

// ---- Topology ----

std::optional<ScreenDisplayConfiguration> ScreenDisplayConfiguration::current() {
    std::vector<platform::CaptureDisplay> displays;
    try {
        displays = platform::listCaptureDisplays();
    } catch (const platform::CaptureError&) {
        return std::nullopt; // no display server: no topology
    }
    ScreenDisplayConfiguration configuration;
    if (const auto main = platform::mainCaptureDisplay(displays)) {
        configuration.mainDisplayID = main->displayID;
    }
    for (const auto& display : displays) {
        configuration.onlineDisplays[display.displayID] = ScreenDisplayBounds::fromRect(display.bounds);
    }
    return configuration;
}

std::optional<ScreenTopologySnapshot>
ScreenTopologySnapshot::capture(std::uint32_t displayID) {
    if (displayID == 0) {
        return std::nullopt;
    }
    const auto configuration = ScreenDisplayConfiguration::current();
    if (!configuration) {
        return std::nullopt;
    }
    return capture(displayID, *configuration);
}

std::optional<ScreenTopologySnapshot>
ScreenTopologySnapshot::capture(std::uint32_t displayID,
                                          const ScreenDisplayConfiguration& configuration) {
    const std::uint32_t mainID = configuration.mainDisplayID;
    if (displayID == 0 || mainID == 0) {
        return std::nullopt;
    }
    const auto display = configuration.onlineDisplays.find(displayID);
    const auto primary = configuration.onlineDisplays.find(mainID);
    if (display == configuration.onlineDisplays.end() || primary == configuration.onlineDisplays.end()) {
        return std::nullopt;
    }
    const ScreenDisplayBounds& shared = display->second;
    const ScreenDisplayBounds& main = primary->second;
    // Finite as well as with area: the generation rounds every coordinate.
    if (!shared.isFiniteAndPositive() || !main.isFiniteAndPositive()) {
        return std::nullopt;
    }
    std::string generation = platform::decimal(static_cast<std::uint64_t>(displayID));
    for (const double value :
         {shared.x, shared.y, shared.width, shared.height, main.x, main.y, main.width, main.height}) {
        generation += ':' + rounded(value);
    }
    return ScreenTopologySnapshot{relativePlacement(shared.rect(), main.rect()), shared, main,
                                            std::move(generation)};
}

ScreenRelativePlacement ScreenTopologySnapshot::relativePlacement(const platform::Rect& a,
                                                                                 const platform::Rect& b) {
    const double aMinX = a.origin.x, aMaxX = a.origin.x + a.size.width;
    const double aMinY = a.origin.y, aMaxY = a.origin.y + a.size.height;
    const double bMinX = b.origin.x, bMaxX = b.origin.x + b.size.width;
    const double bMinY = b.origin.y, bMaxY = b.origin.y + b.size.height;
    const bool verticalOverlap = std::min(aMaxY, bMaxY) > std::max(aMinY, bMinY);
    const bool horizontalOverlap = std::max(aMinX, bMinX) < std::min(aMaxX, bMaxX);
    if (aMaxX <= bMinX && verticalOverlap) {
        return ScreenRelativePlacement::left;
    }
    if (aMinX >= bMaxX && verticalOverlap) {
        return ScreenRelativePlacement::right;
    }
    if (aMaxY <= bMinY && horizontalOverlap) {
        return ScreenRelativePlacement::above;
    }
    if (aMinY >= bMaxY && horizontalOverlap) {
        return ScreenRelativePlacement::below;
    }
    // Intersecting means sharing area; touching edges or corners do not count.
    if (horizontalOverlap && verticalOverlap) {
        return ScreenRelativePlacement::overlap;
    }
    return ScreenRelativePlacement::unknown;
}

platform::Json ScreenTopologySnapshot::toJson() const {
    return wirefields::encodeRecord(*this, topologyFields);
}

ScreenTopologySnapshot ScreenTopologySnapshot::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<ScreenTopologySnapshot>(json, topologyFields);
}

} // namespace quandrel
