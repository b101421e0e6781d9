#pragma once

// The two settings the share card binds to: the screen mode and the Extend size.
// Reading shows the workspace's screen preferences (fixed fallbacks while there
// is no screen state); writing asks for a reconfiguration. Nothing is kept here.

#include "Workspace/Screen/Screen.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace quandrel {

// A value read and written through two calls, built anew at each use.
template <typename T>
struct ValueBinding {
    std::function<T()> get;
    std::function<void(T)> set;
};

namespace ScreenSettingBindings {

inline constexpr ScreenResolution fallbackResolution{1920, 1080};

// What a write asks of the screen feature.
struct Configuration {
    ScreenMode mode = ScreenMode::mirror;
    std::optional<ScreenResolution> resolution;

    bool operator==(const Configuration&) const = default;
};

ScreenMode mode(const std::optional<ScreenSnapshot>& screen);
ScreenResolution resolution(const std::optional<ScreenSnapshot>& screen);
// The listed size with the saved width; the fallback for any other width.
ScreenResolution preferredExtendResolution(std::int64_t savedWidth);

// Extend takes the preferred size; mirror no size.
Configuration modeWrite(ScreenMode mode, std::int64_t savedWidth);
// A size always selects Extend.
Configuration resolutionWrite(const ScreenResolution& size);

// Bindings over a reader of the screen snapshot, a reader of the saved width and
// the reconfiguring call; every write calls it once, even with the value already set.
ValueBinding<ScreenMode>
modeBinding(std::function<std::optional<ScreenSnapshot>()> screen,
            std::function<std::int64_t()> savedWidth, std::function<void(const Configuration&)> configure);
ValueBinding<ScreenResolution>
resolutionBinding(std::function<std::optional<ScreenSnapshot>()> screen,
                  std::function<void(const Configuration&)> configure);

} // namespace ScreenSettingBindings

} // namespace quandrel
