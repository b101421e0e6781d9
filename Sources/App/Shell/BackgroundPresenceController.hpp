#pragma once

// The tray presence of the application: the tray icon, the popover that opens
// from it, and two floating panels (an approval waiting for an answer, a notice).
// It decides nothing about what to show: on every model change it takes the
// model's background snapshot, skips it when nothing changed since the last one
// drawn, and otherwise redraws the icon, the popover and the panels' content,
// then shows, moves or hides the panels. Main queue only.
//
// Built without ports (the two-handler constructor) it keeps the model and the
// main window it is given and draws nothing.

#include "App/Shell/ShellPorts.hpp"
#include "Workspace/Presentation/BackgroundGates.hpp"
#include "Workspace/Presentation/BackgroundPresentation.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

// The six operations of the application model the presence uses.
class BackgroundPresenceModel {
public:
    virtual ~BackgroundPresenceModel() = default;
    virtual BackgroundPresentationSnapshot backgroundPresentation() const = 0;
    // Called before each model change, on the main queue.
    virtual std::uint64_t subscribeWillChange(std::function<void()> willChange) = 0;
    virtual void unsubscribeWillChange(std::uint64_t token) = 0;
    virtual void startScreen(const std::optional<BackgroundExactOwner>& expectedWorkspaceOwner) = 0;
    virtual void dismissBackgroundInformationalStatus(const std::string& id) = 0;
    virtual void recordBackgroundPanelTransition(const std::string& transition, bool isApproval) = 0;
    virtual void recordBackgroundCardVisibility(const std::string& card, bool visible,
                                                const std::string& source) = 0;
};

// The tray icon. Left and right clicks both toggle the popover.
class StatusItemPort {
public:
    virtual ~StatusItemPort() = default;
    // False while no tray icon exists (no tray host).
    virtual bool hasButton() const = 0;
    // `symbol` names the kit's glyph; the description is the state's text.
    virtual void setImage(const std::string& symbol, const std::string& accessibilityDescription) = 0;
    virtual void setAccessibilityLabel(const std::string& label) = 0;
    virtual void setToolTip(const std::string& toolTip) = 0;
    virtual void setAction(std::function<void()> toggle) = 0;
};

// What the popover's actions do; each holds the controller weakly.
struct TrayPopoverActions {
    std::function<void()> openMainWindow;
    std::function<void()> openSettings;
    std::function<void()> quit;
    std::function<void(const BackgroundExactOwner&)> startScreen;
};

// The popover: a frameless popup beside the tray icon.
class PopoverPort {
public:
    virtual ~PopoverPort() = default;
    virtual bool isShown() const = 0;
    // Replaces the content (made on first use) and sizes it 420 by `height`.
    virtual void setContent(const BackgroundPresentationSnapshot& presentation, double height,
                            TrayPopoverActions actions) = 0;
    virtual void clearContent() = 0;
    // Beside the tray icon, towards the screen's interior.
    virtual void show() = 0;
    // The close calls `didClose` (also an outside click does).
    virtual void performClose() = 0;
    virtual bool animates() const = 0;
    virtual void setAnimates(bool animates) = 0;
    virtual void setDidClose(std::function<void()> didClose) = 0;
};

// One floating panel: frameless, on top, on every desktop, out of the task list,
// shown without taking the focus.
class BackgroundPanelPort {
public:
    virtual ~BackgroundPanelPort() = default;
    virtual bool isVisible() const = 0;
    virtual void setFrame(const ShellRect& frame) = 0;
    virtual ShellRect frame() const = 0;
    virtual void setAlphaValue(double alpha) = 0;
    virtual double alphaValue() const = 0;
    // On top without activating the application.
    virtual void orderFrontRegardless() = 0;
    virtual void orderOut() = 0;
    // Animates to the given opacity and frame (each when present); `completion`
    // runs on the main queue when it ends. A zero duration ends at once.
    virtual void animate(double seconds, bool easeOut, std::optional<double> alpha,
                         std::optional<ShellRect> frame, std::function<void()> completion) = 0;
    // The card drawn from `presentation`.
    virtual void setContent(const BackgroundPresentationSnapshot& presentation) = 0;
    // The content's height at the panel's width; none without content.
    virtual std::optional<double> fittingHeight() const = 0;
    // Escape while the panel has the keyboard.
    virtual void setCancelHandler(std::function<void()> handler) = 0;

    BackgroundPanelTransitionGate transitionGate;
};

struct ShellScreen {
    ShellRect frame;
    ShellRect visibleFrame;
    bool operator==(const ShellScreen&) const = default;
};

// The screens, the pointer and the desktop's facts.
class PresenceEnvironmentPort {
public:
    virtual ~PresenceEnvironmentPort() = default;
    virtual std::vector<ShellScreen> screens() const = 0;
    // Index into `screens()`; none when the system names no primary.
    virtual std::optional<std::size_t> primaryScreen() const = 0;
    virtual std::optional<std::pair<double, double>> pointerLocation() const = 0;
    virtual bool reduceMotion() const = 0;
    virtual void beep() = 0;
    // Asks for the focus without pushing the application in front of others.
    virtual void activateWithoutForcing() = 0;
};

class BackgroundPresenceController : public std::enable_shared_from_this<BackgroundPresenceController> {
public:
    static constexpr double panelWidth = 360;
    static constexpr double edgeInset = 12;
    static constexpr double usableAreaMinimum = 100;
    static constexpr ShellRect fallbackArea{20, 20, 800, 600};
    static constexpr double popoverWidth = 420;
    static constexpr double fadeInSeconds = 0.2;
    static constexpr double fadeInOffset = 6;
    static constexpr double fadeOutSeconds = 0.14;
    static constexpr double restoreSeconds = 0.14;
    static constexpr double screenDebounceSeconds = 0.15;
    static constexpr double noticeTimeoutSeconds = 12;

    struct Ports {
        std::shared_ptr<StatusItemPort> statusItem;
        std::shared_ptr<PopoverPort> popover;
        std::shared_ptr<BackgroundPanelPort> approvalPanel;
        std::shared_ptr<BackgroundPanelPort> informationalPanel;
        std::shared_ptr<PresenceEnvironmentPort> environment;
        platform::SerialExecutor* mainQueue = nullptr;
    };

    // `openMainWindow(true)` asks for the settings as well.
    BackgroundPresenceController(std::function<void(bool openSettings)> openMainWindow,
                                    std::function<void()> quit);
    // Wire the ports with `start()` once the controller is shared.
    BackgroundPresenceController(Ports ports, std::function<void(bool openSettings)> openMainWindow,
                                    std::function<void()> quit);
    static std::shared_ptr<BackgroundPresenceController>
    make(Ports ports, std::function<void(bool openSettings)> openMainWindow, std::function<void()> quit);
    BackgroundPresenceController(const BackgroundPresenceController&) = delete;
    BackgroundPresenceController& operator=(const BackgroundPresenceController&) = delete;
    virtual ~BackgroundPresenceController();

    // The shell model's background operations, when it has them, are bound.
    virtual void setModel(std::shared_ptr<ShellModel> model);
    void setPresenceModel(std::shared_ptr<BackgroundPresenceModel> model);
    virtual void setMainWindow(std::weak_ptr<ShellWindow> window) { mainWindow_ = std::move(window); }
    virtual void refresh(bool forceLayout);

    // The tray icon's click (left or right).
    void toggleStatusPopover();
    void popoverDidClose();
    // A change of the screens or their work areas; with a window, that window
    // moved to another screen.
    void screenEnvironmentChanged(const std::shared_ptr<ShellWindow>& changedWindow = nullptr);
    // The current desktop changed.
    void activeSpaceChanged();

    // The frames a panel of this size gets on the active screen.
    ShellRect topRightFrame(double width, double height) const;
    ShellRect bottomRightFrame(double width, double height) const;
    ShellRect activeArea() const;

protected:
    std::function<void(bool)> openMainWindow_;
    std::function<void()> quit_;
    std::shared_ptr<ShellModel> model_;
    std::weak_ptr<ShellWindow> mainWindow_;

private:
    void start();
    bool wired() const { return ports_.statusItem != nullptr; }
    void bindModel();
    void updateStatusItem(BackgroundStatusItemState state);
    void updatePopoverContent(const BackgroundPresentationSnapshot& snapshot);
    void updatePanelContent(const BackgroundPresentationSnapshot& snapshot);
    void showApprovalPanel(const std::optional<BackgroundApprovalPresentation>& approval);
    void showInformationalPanel(const std::optional<BackgroundInformationalStatus>& status);
    void scheduleNoticeTimeout(const std::string& id);
    void cancelNoticeTimeout();
    void showPanel(BackgroundPanelPort& panel, const ShellRect& frame);
    void hidePanel(BackgroundPanelPort& panel);
    void recordTransition(BackgroundPanelPort& panel, const std::string& transition);
    void recordVisibility(BackgroundPanelPort& panel, bool visible);
    bool isApproval(const BackgroundPanelPort& panel) const {
        return &panel == ports_.approvalPanel.get();
    }
    void startScreenFromPopover(const BackgroundExactOwner& owner);
    // Runs `body` on the main queue if the controller still exists.
    void later(std::function<void(BackgroundPresenceController&)> body, double seconds = 0);

    Ports ports_;
    std::shared_ptr<BackgroundPresenceModel> presenceModel_;
    std::optional<std::uint64_t> modelSubscription_;
    std::uint64_t noticeTimeoutGeneration_ = 0;
    std::optional<std::string> timedInformationalID_;
    std::optional<std::string> panelTimedOutID_; // the notice whose panel has had its time
    BackgroundPresentationRenderGate renderGate_;
    std::optional<BackgroundStatusItemState> renderedStatusItemState_;
    std::uint64_t screenRefreshGeneration_ = 0;
    std::map<const BackgroundPanelPort*, std::string> panelSources_;
    bool started_ = false;
};

} // namespace quandrel
