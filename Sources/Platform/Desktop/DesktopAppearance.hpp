#pragma once

// What the desktop says about how windows should look: its colour scheme, whether
// animations are wanted, and whether contrast is increased. Read from the desktop
// portal's settings on the session bus and followed as they change.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quandrel::platform {

struct DesktopAppearanceFacts {
    bool dark = false;
    bool reduceMotion = false;
    bool increasedContrast = false;

    bool operator==(const DesktopAppearanceFacts&) const = default;
};

// The settings the portal answers, each absent when it did not.
struct DesktopPortalSettings {
    std::optional<std::uint32_t> colorScheme; // org.freedesktop.appearance color-scheme
    std::optional<bool> enableAnimations;     // org.gnome.desktop.interface enable-animations
    std::optional<bool> highContrast;         // org.gnome.desktop.a11y.interface high-contrast

    bool operator==(const DesktopPortalSettings&) const = default;
};

// Only scheme 1 ("prefer dark") is dark; only animations switched off reduce motion.
DesktopAppearanceFacts desktopAppearanceFacts(const DesktopPortalSettings& settings);

// Follows the portal on a thread of its own. Without a session bus or a portal it
// reports the plain facts (light, motion, standard contrast) once and stays quiet.
class DesktopAppearanceWatcher {
public:
    // `onChange` runs on the watcher's thread: with the first facts read, then on
    // every change of them.
    explicit DesktopAppearanceWatcher(std::function<void(const DesktopAppearanceFacts&)> onChange);
    ~DesktopAppearanceWatcher();
    DesktopAppearanceWatcher(const DesktopAppearanceWatcher&) = delete;
    DesktopAppearanceWatcher& operator=(const DesktopAppearanceWatcher&) = delete;

    DesktopAppearanceFacts current() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quandrel::platform
