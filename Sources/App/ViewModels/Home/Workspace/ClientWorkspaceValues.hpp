#pragma once

// The client's workspace page as plain values, which the registered features fill
// (the viewer its canvas and buttons, control and the camera theirs): the page, the
// inline viewer, the full-screen viewer with its chips and controls, and the
// windows the full-screen viewer may switch.

#include "App/ViewModels/Home/Workspace/HomePageButton.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct ClientControlButton {
    enum class Kind { request, cancel, stop };
    Kind kind = Kind::request;
    std::string title;
    std::string identifier; // empty: none

    bool operator==(const ClientControlButton&) const = default;
};

struct ClientViewerButton {
    enum class Kind { fullScreen, reopen };
    Kind kind = Kind::fullScreen;
    std::string title;
    std::string identifier; // empty: none

    bool operator==(const ClientViewerButton&) const = default;
};

// The inline viewer: the picture, or the placeholder texts while there is none.
struct ClientViewerCanvas {
    bool showsPicture = false;
    bool pictureRevealed = false; // full opacity; 96 % otherwise
    double aspectRatio = 16.0 / 9.0;
    std::string waitingTitle;
    std::string waitingDetail;
    std::string pictureAccessibilityLabel;
    std::string accessibilityIdentifier = "workspace.viewer";

    bool operator==(const ClientViewerCanvas&) const = default;
};

// This computer's own camera offered to the host: a line saying where the offer
// stands and the one thing to press, when there is one.
struct ClientCameraShare {
    enum class Action { share, stop };
    std::optional<Action> action;
    std::string title; // the button's, with an action
    std::string identifier;
    std::optional<std::string> status;

    bool operator==(const ClientCameraShare&) const = default;
};

struct ClientWorkspacePage {
    std::string eyebrow;
    std::string title;
    std::string detail;
    std::string pillIcon;  // a kit icon
    std::string pillColor; // "green" or "orange"
    std::string pillTitle;
    ClientViewerCanvas canvas;
    std::optional<ClientViewerButton> viewerButton;
    std::optional<ClientControlButton> controlButton;
    std::optional<std::string> stopTitle; // while the screen can be stopped
    std::optional<ClientCameraShare> cameraShare;
    std::string endTitle;
    // The registered features' own buttons, after the page's (their `clientPage` slot).
    std::vector<HomePageButton> featureButtons;

    bool operator==(const ClientWorkspacePage&) const = default;
};

struct FullscreenChip {
    std::string title;
    std::string symbol;

    bool operator==(const FullscreenChip&) const = default;
};

struct ClientFullscreenViewer {
    bool showsPicture = false;
    std::string pictureAccessibilityLabel;
    FullscreenChip peerChip;
    FullscreenChip displayedChip;
    std::optional<FullscreenChip> controlChip;
    std::optional<ClientControlButton> controlButton;
    std::optional<std::string> stopTitle;
    std::string exitTitle;
    std::string moreTitle;
    std::string endTitle;

    bool operator==(const ClientFullscreenViewer&) const = default;
};

// One button of the camera continuation row; roles are the kit's button roles.
// A window the full-screen viewer may switch; the shell gives the real ones.
class ViewerWindow {
public:
    virtual ~ViewerWindow() = default;
    virtual std::string title() const = 0;
    virtual bool isFullScreen() const = 0;
    virtual void toggleFullScreen() = 0;
    virtual void setImmersiveTitlebar(bool on) = 0;
};

struct ViewerWindows {
    std::function<std::shared_ptr<ViewerWindow>()> keyWindow;
    std::function<std::shared_ptr<ViewerWindow>()> mainWindow;
    std::function<std::vector<std::shared_ptr<ViewerWindow>>()> windows; // the application's order
};

} // namespace quandrel
