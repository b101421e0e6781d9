#pragma once

// The desktop portal's screen cast and remote desktop sessions (on a Wayland
// desktop, where X11 clients see neither the screen nor drive the pointer): the
// desktop asks the user in a dialog of its own, then hands out PipeWire streams of
// the chosen monitors and takes input events addressed to them.

#include "Platform/Capture/CaptureError.hpp"
#include "Platform/Sockets/Sockets.hpp"
#include "Platform/Geometry/Geometry.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quandrel::platform {

// True when this process runs in a Wayland session (XDG_SESSION_TYPE says so, or
// WAYLAND_DISPLAY is set), whether or not it talks to XWayland.
bool isWaylandSession();

// Where the screen the user let the desktop remember is kept between runs
// (<state>/Quandrel/screen-share-choice, mode 0600), absent without a state folder.
std::optional<std::filesystem::path> rememberedScreenChoiceFile();

// One stream of a started session: a PipeWire node and where its monitor lies in
// the desktop's layout.
struct PortalStream {
    std::uint32_t node = 0;
    Rect bounds;
};

class DesktopPortalSession {
public:
    enum class Kind {
        screenCast,    // pictures only
        remoteDesktop, // pointer and keyboard, with the monitors' streams beside them
    };
    enum class CursorMode { hidden = 1, embedded = 2, metadata = 4 };

    struct Options {
        Kind kind = Kind::screenCast;
        CursorMode cursor = CursorMode::metadata;
        // How long the user may take to answer the desktop's dialog.
        std::chrono::milliseconds answerTimeout{std::chrono::minutes(2)};
    };

    // Asks the desktop: a screen cast with the token of a choice the user let it
    // remember asks nothing. Throws CaptureError: permissionDenied when the user
    // refused in the dialog, noDisplayServer when the desktop has no such portal,
    // requestFailed otherwise.
    static std::unique_ptr<DesktopPortalSession> start(const Options& options);
    ~DesktopPortalSession(); // closes the session: the desktop stops its streams
    DesktopPortalSession(const DesktopPortalSession&) = delete;
    DesktopPortalSession& operator=(const DesktopPortalSession&) = delete;

    const std::vector<PortalStream>& streams() const;
    // A connection to the PipeWire daemon that carries this session's streams.
    UniqueFd openPipeWireRemote();
    // Whether the desktop granted pointer and keyboard events (remote desktop only).
    bool allowsPointer() const;
    bool allowsKeyboard() const;
    // False once the desktop (or the user, from its indicator) closed the session.
    bool isOpen() const;

    // Input events; each returns false when the desktop refused or the session is
    // gone. Positions are the stream's pixels; buttons are evdev codes.
    bool pointerMotionAbsolute(std::uint32_t node, double x, double y);
    bool pointerMotion(double dx, double dy);
    bool pointerButton(std::int32_t button, bool pressed);
    bool pointerAxis(double dx, double dy);
    bool keyboardKeysym(std::int32_t keysym, bool pressed);

private:
    struct State;
    explicit DesktopPortalSession(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// How much longer than usual a capture start may take because the desktop can
// show its dialog and wait for the user: the portal's answer time on Wayland,
// nothing on X11.
double desktopAnswerAllowanceSeconds();

// The portal's own version of an interface ("ScreenCast", "RemoteDesktop"), or
// absent when the session bus has no portal with it.
std::optional<std::uint32_t> desktopPortalVersion(const std::string& interface);

} // namespace quandrel::platform
