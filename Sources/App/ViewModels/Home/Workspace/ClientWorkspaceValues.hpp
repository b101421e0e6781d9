#pragma once

// The client's workspace page as plain values, which the registered features fill
// (the viewer its canvas and buttons, control and the camera theirs): the page, the
// inline viewer, the full-screen viewer with its chips and controls, and the
// windows the full-screen viewer may switch.

#include "QuandrelMacApp/ViewModels/Home/Workspace/MacHomePageButton.hpp"
#include "QuandrelMacUnified/Workspace/WorkspaceContracts.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct MacClientControlButton {
    enum class Kind { request, cancel, stop };
    Kind kind = Kind::request;
    std::string title;
    std::string identifier; // empty: none

    bool operator==(const MacClientControlButton&) const = default;
};

struct MacClientViewerButton {
    enum class Kind { fullScreen, reopen };
    Kind kind = Kind::fullScreen;
    std::string title;
    std::string identifier; // empty: none

    bool operator==(const MacClientViewerButton&) const = default;
};

// The inline viewer: the picture, or the placeholder texts while there is none.
struct MacClientViewerCanvas {
    bool showsPicture = false;
    bool pictureRevealed = false; // full opacity; 96 % otherwise
    double aspectRatio = 16.0 / 9.0;
    std::string waitingTitle;
    std::string waitingDetail;
    std::string pictureAccessibilityLabel;
    std::string accessibilityIdentifier = "workspace.viewer";

    bool operator==(const MacClientViewerCanvas&) const = default;
};

// This computer's own camera offered to the host: a line saying where the offer
// stands and the one thing to press, when there is one.
struct MacClientCameraShare {
    enum class Action { share, stop };
    std::optional<Action> action;
    std::string title; // the button's, with an action
    std::string identifier;
    std::optional<std::string> status;

    bool operator==(const MacClientCameraShare&) const = default;
};

struct MacClientWorkspacePage {
    std::string eyebrow;
    std::string title;
    std::string detail;
    std::string pillIcon;  // a kit icon
    std::string pillColor; // "green" or "orange"
    std::string pillTitle;
    MacClientViewerCanvas canvas;
    std::optional<MacClientViewerButton> viewerButton;
    std::optional<MacClientControlButton> controlButton;
    std::optional<std::string> stopTitle; // while the screen can be stopped
    std::optional<MacClientCameraShare> cameraShare;
    std::string endTitle;
    // The registered features' own buttons, after the page's (their `clientPage` slot).
    std::vector<MacHomePageButton> featureButtons;

    bool operator==(const MacClientWorkspacePage&) const = default;
};

struct MacFullscreenChip {
    std::string title;
    std::string symbol;

    bool operator==(const MacFullscreenChip&) const = default;
};

struct MacClientFullscreenViewer {
    bool showsPicture = false;
    std::string pictureAccessibilityLabel;
    MacFullscreenChip peerChip;
    MacFullscreenChip displayedChip;
    std::optional<MacFullscreenChip> controlChip;
    std::optional<MacClientControlButton> controlButton;
    std::optional<std::string> stopTitle;
    std::string exitTitle;
    std::string moreTitle;
    std::string endTitle;

    bool operator==(const MacClientFullscreenViewer&) const = default;
};

// One button of the camera continuation row; roles are the kit's button roles.
// A window the full-screen viewer may switch; the shell gives the real ones.
class MacViewerWindow {
public:
    virtual ~MacViewerWindow() = default;
    virtual std::string title() const = 0;
    virtual bool isFullScreen() const = 0;
    virtual void toggleFullScreen() = 0;
    virtual void setImmersiveTitlebar(bool on) = 0;
};

struct MacViewerWindows {
    std::function<std::shared_ptr<MacViewerWindow>()> keyWindow;
    std::function<std::shared_ptr<MacViewerWindow>()> mainWindow;
    std::function<std::vector<std::shared_ptr<MacViewerWindow>>()> windows; // the application's order
};

} // namespace quandrel
