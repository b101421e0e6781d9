#pragma once

// The on-screen windows of other applications and moving them: what window
// return needs. X11 with the EWMH hints of a window manager where one runs, the
// bare window tree where none does. Coordinates are root-window pixels, origin
// at the top-left corner of the framebuffer, y growing downwards.

#include "Platform/Geometry/Geometry.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quandrel::platform {

// One viewable window of the current desktop, as the window list reports it.
// The members an entry may lack are optional: callers decide what a gap means.
struct WindowListEntry {
    std::uint32_t windowID = 0;
    std::optional<std::int32_t> ownerProcessID; // _NET_WM_PID
    std::optional<std::string> ownerName;       // WM_CLASS class, else the owner's command name
    std::optional<std::string> title;           // _NET_WM_NAME, else WM_NAME
    std::int64_t layer = 0;                     // 0: a managed normal window or dialog (or no type given)
    std::optional<double> alpha;                // _NET_WM_WINDOW_OPACITY as 0...1
    Rect bounds;                                // the outer frame, decorations included

    bool operator==(const WindowListEntry&) const = default;
};

// A top-level window of one process with its outer frame.
struct WindowFrame {
    std::uint32_t windowID = 0;
    Rect frame;

    bool operator==(const WindowFrame&) const = default;
};

// The application of the window the window manager calls active.
struct FrontmostApplication {
    std::int32_t processIdentifier = 0;          // _NET_WM_PID
    std::optional<std::string> bundleIdentifier; // WM_CLASS class

    bool operator==(const FrontmostApplication&) const = default;
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Front to back; none when the list cannot be read.
    virtual std::optional<std::vector<WindowListEntry>> onScreenWindows() = 0;
    // Whether this process may move other applications' windows.
    virtual bool isTrusted() = 0;
    // Whether the desktop lets a program list and move other programs' windows at
    // all: not a Wayland desktop, whose own clients' windows X11 never sees.
    virtual bool movesOtherProgramsWindows() { return true; }
    // The process's current top-level windows, front to back; none when unreadable.
    virtual std::optional<std::vector<WindowFrame>> windowsOfProcess(std::int32_t processID) = 0;
    // A shown top-level window by its id, with its outer frame; none once it is gone
    // or hidden. For windows that name no process, which only their id finds.
    virtual std::optional<WindowFrame> shownWindow(std::uint32_t) { return std::nullopt; }
    // Moves the window so that its outer frame's top-left corner is at `origin`;
    // true once its position reads back there (within a short wait).
    virtual bool moveWindow(std::uint32_t windowID, Point origin) = 0;
    // The usable area of the primary display (the work area where the window
    // manager publishes one); none without a primary display.
    virtual std::optional<Rect> primaryVisibleFrame() = 0;
    // The owner of _NET_ACTIVE_WINDOW; none without an active window or one that
    // names no process.
    virtual std::optional<FrontmostApplication> frontmostApplication() { return std::nullopt; }
    // Whether the process has a window the window manager manages: a running
    // application, as far as the desktop is concerned.
    virtual bool hasManagedWindow(std::int32_t) { return false; }
    // Asks the window manager to activate the process's topmost managed window;
    // false when it has none or the request could not be sent.
    virtual bool activateApplication(std::int32_t) { return false; }
};

// The X server on $DISPLAY. Every call connects afresh, so a server that comes
// or goes later is seen; nothing throws.
std::shared_ptr<WindowSystem> x11WindowSystem();

// True when the two rectangles overlap in an area (touching edges do not count).
bool intersects(const Rect& a, const Rect& b);
// True when the point lies inside the rectangle (its far edges excluded).
bool contains(const Rect& rect, const Point& point);
// The overlap of two rectangles; none when they do not overlap.
std::optional<Rect> intersection(const Rect& a, const Rect& b);

} // namespace quandrel::platform
