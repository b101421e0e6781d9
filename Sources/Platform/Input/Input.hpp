#pragma once

// Synthetic input for remote control: pointer motion and the left button, wheel
// scrolling and the zoom keys, posted to the X server through XTest. Posting
// needs no right beyond a reachable server with the XTEST extension, which is
// what "trusted" means here.

#include "Platform/Geometry/Geometry.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quandrel::platform {

enum class PointerEventKind {
    moved,       // motion with no button held
    leftDown,    // motion to the point, then button 1 pressed
    leftDragged, // motion while button 1 is held
    leftUp,      // motion to the point, then button 1 released
};

// Key codes of the zoom keys as the peer's platform numbers them.
inline constexpr std::uint16_t zoomInVirtualKeyCode = 24;  // the equals key
inline constexpr std::uint16_t zoomOutVirtualKeyCode = 27; // the minus key

// The answer to a request for input: a refusal the user gave in the desktop's own
// dialog is told apart from input this session cannot give at all, and from input
// the user granted on other screens than the one it was asked for.
enum class InputTrustAnswer { granted, refusedByUser, otherScreenChosen, unavailable };

class InputBackend {
public:
    virtual ~InputBackend() = default;

    // Whether events can be posted now.
    virtual bool isTrusted() = 0;
    // Asks for the right where the system can ask; X cannot prompt, so the answer
    // is isTrusted()'s.
    virtual bool requestTrust() { return isTrusted(); }
    // The same request, saying why it was not granted. With an area (root pixels),
    // input must land anywhere in it.
    virtual InputTrustAnswer askForTrust(std::optional<Rect> area = std::nullopt) {
        (void)area;
        return requestTrust() ? InputTrustAnswer::granted : InputTrustAnswer::unavailable;
    }
    // Whether events posted now land anywhere in `area`: a desktop that lets the
    // user pick the screens input goes to reaches only those.
    virtual bool reaches(const Rect& area) {
        (void)area;
        return isTrusted();
    }
    // Each returns false when the event could not be made; then nothing was posted.
    // Points are root-window pixels.
    virtual bool postPointer(PointerEventKind kind, Point point) = 0;
    // Wheel values in pixels: positive vertical when the fingers move down,
    // positive horizontal when they move right.
    virtual bool postScroll(std::int32_t vertical, std::int32_t horizontal) = 0;
    // One press (down and up) of the key with the zoom modifier held.
    virtual bool postZoomKeyPress(std::uint16_t virtualKeyCode) = 0;
    // Hands what was posted to the server.
    virtual void flush() = 0;
    // Gives back what the desktop granted for the control that ended (on Wayland the
    // remote desktop session closes), so that the next control asks the desktop again.
    virtual void release() {}
};

// The XTest backend on the named display ($DISPLAY when none). It connects when
// first asked and again after the connection broke; it never fails to construct.
std::shared_ptr<InputBackend> makeXTestInputBackend(std::optional<std::string> displayName = std::nullopt);

// On a Wayland desktop: the desktop portal's remote desktop session, which the
// desktop's dialog grants (requestTrust asks; isTrusted is true while a granted
// session runs). Motion goes to the stream of the monitor under the point, in its
// own pixels; a point on no monitor the user picked is refused.
std::shared_ptr<InputBackend> makePortalInputBackend();
// The backend of this session: the portal's on Wayland, XTest on X11.
std::shared_ptr<InputBackend> makeDesktopInputBackend();
// Whether the desktop asks the user itself, in a dialog of its own, each time
// input starts (a Wayland desktop's remote desktop portal); X11 asks nothing.
bool desktopAsksBeforeInput();

// Whether input can be posted here at all: on Wayland, whether the desktop has
// the remote desktop portal (which asks the user when control starts); on X11,
// whether XTest is reachable.
bool desktopInputAvailable();

// Core X has no pixel scrolling: wheel pixels become notches of the wheel buttons
// (4/5 vertical, 6/7 horizontal), each axis carrying its fraction of a notch to
// the next call.
class WheelNotchAccumulator {
public:
    static constexpr double pixelsPerNotch = 20.0;

    struct Notches {
        std::int32_t vertical = 0;   // > 0: button 4 that many times, < 0: button 5
        std::int32_t horizontal = 0; // > 0: button 6, < 0: button 7
        bool operator==(const Notches&) const = default;
    };

    Notches add(std::int32_t verticalPixels, std::int32_t horizontalPixels);
    void reset() { vertical_ = horizontal_ = 0; }

private:
    double vertical_ = 0;
    double horizontal_ = 0;
};

} // namespace quandrel::platform
