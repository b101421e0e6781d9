#pragma once

// Screen capture over X11 (XCB): the displays (RandR 1.5 monitors), grabbing a
// rectangle of the screen (MIT-SHM, GetImage when SHM is missing) with XDamage to
// tell an unchanged screen, the cursor image (XFixes) and the pointer (XInput 2
// raw motion plus a position poll).

#include "Platform/Capture/CaptureError.hpp"
#include "Platform/Geometry/Geometry.hpp"
#include "Platform/Video/PixelBuffer.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quandrel::platform {

// One display: a RandR monitor lying inside the framebuffer.
struct CaptureDisplay {
    std::uint32_t displayID = 0; // the monitor's name atom, never 0
    std::string name;
    Rect bounds; // root-window pixels (points are pixels here)
    bool primary = false;
    // Refresh of the CRTC mode of its first output: absent without a mode (a virtual
    // monitor), 0 when the mode carries no timing (Xvfb).
    std::optional<double> refreshRate;
    std::uint32_t widthMillimeters = 0; // physical size as the monitor reports it
    std::uint32_t heightMillimeters = 0;
    // Mode pixels per framebuffer pixel of its first output's CRTC: above 1 when a
    // transform scales the mode down; absent without a mode.
    std::optional<double> pixelScale;

    bool operator==(const CaptureDisplay&) const = default;
};

class RandrBackend;

// The displays of the X server on $DISPLAY. Throws CaptureError.
std::vector<CaptureDisplay> listCaptureDisplays();
// The same over a backend already open: the X server's monitors alone.
std::vector<CaptureDisplay> listCaptureDisplays(RandrBackend& backend);
// On a Wayland session, the X server's list with the monitors the desktop added for
// this program in place of the XWayland outputs that mirror them; elsewhere unchanged.
std::vector<CaptureDisplay> withDesktopAddedMonitors(std::vector<CaptureDisplay> displays);
// The primary monitor, else the one at the origin, else the first; absent when none.
std::optional<CaptureDisplay> mainCaptureDisplay(const std::vector<CaptureDisplay>& displays);
// Throws CaptureError when no display server can be reached (the screen-recording
// access check of this platform: a reachable X server is readable).
void checkCaptureAccess();
// True when the X server on $DISPLAY is XWayland (which gives X11 clients neither
// the Wayland desktop's picture nor its pointer); false when it is not or cannot
// be reached.
bool displayServerIsXWayland();

// A BGRX image (4 bytes a pixel: blue, green, red, unused), rows `stride` bytes apart.
struct CapturedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    const std::uint8_t* pixels = nullptr; // owned by the grabber, valid until its next grab
    // Where the image can differ from the grab before it (the server's damage and the
    // cursor, relative to the area); absent when that is unknown (the first grab, no
    // DAMAGE extension).
    std::optional<std::vector<PixelRect>> changedAreas;
    // When the picture reached this process, where a stream brought it (monotonic
    // nanoseconds); absent for a grab, which is its own time.
    std::optional<std::uint64_t> arrivedNs;
};

// The cursor as XFixes gives it: premultiplied ARGB, one 32-bit word a pixel.
struct CursorImage {
    std::uint32_t serial = 0; // changes whenever the cursor changes
    std::int32_t x = 0;       // pointer position in root pixels
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t hotspotX = 0;
    std::uint32_t hotspotY = 0;
    std::vector<std::uint32_t> argb;

    // Non-premultiplied RGBA bytes, row by row (the input of a PNG).
    std::vector<std::uint8_t> straightRgba() const;
};

// Grabs one rectangle of the root window, reusing one shared-memory segment.
// Not thread-safe: one thread grabs.
class ScreenGrabber {
public:
    // Throws CaptureError (no server, no 32-bit pixel format, a missing extension).
    explicit ScreenGrabber(Rect area);
    ~ScreenGrabber();
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    // True when something inside the area was drawn since the last grab (always true
    // before the first one, and when the server has no DAMAGE extension).
    bool hasDamage();
    // After `hasDamage` found nothing: waits until the server reports drawing (true;
    // `hasDamage` then says whether it is inside the area), `deadline` passes or
    // `wakeDescriptor` becomes readable (false). Without DAMAGE it only waits.
    bool waitForDrawing(std::chrono::steady_clock::time_point deadline, int wakeDescriptor);
    // Grabs the area; with `includeCursor` the cursor is drawn into the image.
    CapturedImage grab(bool includeCursor);
    bool usesSharedMemory() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The current cursor image, or absent when XFixes gives none. Throws CaptureError.
std::optional<CursorImage> currentCursorImage();
// The pointer in root pixels, or absent when it is on another screen or unreadable.
std::optional<Point> currentPointerPosition();

// Tells when the pointer moves: XInput 2 raw motion on the root, plus a position
// poll every `pollInterval`, because raw motion misses warps. Calls `onMove` on
// its own thread; stops (and joins) when it goes.
class PointerMotionWatcher {
public:
    // Throws CaptureError when no server can be reached.
    PointerMotionWatcher(std::function<void()> onMove,
                         std::chrono::milliseconds pollInterval = std::chrono::milliseconds(16));
    ~PointerMotionWatcher();
    PointerMotionWatcher(const PointerMotionWatcher&) = delete;
    PointerMotionWatcher& operator=(const PointerMotionWatcher&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quandrel::platform
