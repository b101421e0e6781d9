#pragma once

// Injects the peer's pointer input on the shared display and describes the
// displays for diagnostics. Until input injection and display enumeration exist
// it knows no display: no rectangle, and details that say so.

#include "Platform/Geometry/Geometry.hpp"
#include "QuandrelApple/DiagnosticEventLog.hpp"

#include <cstdint>
#include <optional>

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
};

} // namespace quandrel
