#pragma once

// The main window's title band: X11 keeps the window buttons and title in the
// window manager's frame, so the band is the top of the content, with the brand at
// the leading side, the caller's controls at the trailing side and a divider.

#include <string_view>

namespace quandrel {

namespace TitlebarChrome {
inline constexpr std::string_view overlayIdentifier = "quandrel.titlebar-overlay";
inline constexpr std::string_view dividerIdentifier = "quandrel.titlebar-divider";
inline constexpr std::string_view brandIdentifier = "quandrel.titlebar-brand-overlay";
inline constexpr std::string_view trailingIdentifier = "quandrel.titlebar-trailing-overlay";
inline constexpr std::string_view productName = "Zorvalis";

inline constexpr double bandHeight = 52;
// No window buttons share the band here, so the brand sits at the plain margin.
inline constexpr double brandLeading = 16;
inline constexpr double brandTop = 8;
inline constexpr double brandWidth = 260;
inline constexpr double brandHeight = 36;
inline constexpr double trailingInset = 16;
inline constexpr double trailingTop = 8;
inline constexpr double trailingWidth = 320;
inline constexpr double trailingHeight = 36;
inline constexpr double trailingSpacing = 10;
inline constexpr double dividerOpacity = 0.34;
} // namespace TitlebarChrome

// What the band shows in the window's state: full screen hides band and divider.
struct TitlebarChromeState {
    bool immersive = false;

    static TitlebarChromeState forFullScreen(bool fullScreen) { return {fullScreen}; }
    bool showsBand() const { return !immersive; }
    bool showsDivider() const { return !immersive; }
    bool operator==(const TitlebarChromeState&) const = default;
};

} // namespace quandrel
