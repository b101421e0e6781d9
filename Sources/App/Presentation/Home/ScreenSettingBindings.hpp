#pragma once

// The two settings the share card binds to: the screen mode and the Extend size.
// Reading shows the workspace's screen preferences (fixed fallbacks while there
// is no screen state); writing asks for a reconfiguration. Nothing is kept here.

#include "QuandrelMacUnified/Screen/MacUnifiedScreen.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace quandrel {

// A value read and written through two calls, built anew at each use.
template <typename T>
struct MacValueBinding {
    std::function<T()> get;
    std::function<void(T)> set;
};

namespace MacScreenSettingBindings {

inline constexpr MacUnifiedScreenResolution fallbackResolution{1920, 1080};

// What a write asks of the screen feature.
struct Configuration {
    MacUnifiedScreenMode mode = MacUnifiedScreenMode::mirror;
    std::optional<MacUnifiedScreenResolution> resolution;

    bool operator==(const Configuration&) const = default;
};

MacUnifiedScreenMode mode(const std::optional<MacUnifiedScreenSnapshot>& screen);
MacUnifiedScreenResolution resolution(const std::optional<MacUnifiedScreenSnapshot>& screen);
// The listed size with the saved width; the fallback for any other width.
MacUnifiedScreenResolution preferredExtendResolution(std::int64_t savedWidth);

// Extend takes the preferred size; mirror no size.
Configuration modeWrite(MacUnifiedScreenMode mode, std::int64_t savedWidth);
// A size always selects Extend.
Configuration resolutionWrite(const MacUnifiedScreenResolution& size);

// Bindings over a reader of the screen snapshot, a reader of the saved width and
// the reconfiguring call; every write calls it once, even with the value already set.
MacValueBinding<MacUnifiedScreenMode>
modeBinding(std::function<std::optional<MacUnifiedScreenSnapshot>()> screen,
            std::function<std::int64_t()> savedWidth, std::function<void(const Configuration&)> configure);
MacValueBinding<MacUnifiedScreenResolution>
resolutionBinding(std::function<std::optional<MacUnifiedScreenSnapshot>()> screen,
                  std::function<void(const Configuration&)> configure);

} // namespace MacScreenSettingBindings

} // namespace quandrel
