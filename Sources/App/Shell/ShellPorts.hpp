#pragma once

// What the shell's controllers need of the windowing system and of the
// application model, as small interfaces: the Qt Quick ports implement them in
// the application, doubles in the tests. Everything here runs on the main queue.

#include "Platform/Dispatch/SerialExecutor.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// In screen coordinates with the origin at the top left.
struct ShellRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    bool operator==(const ShellRect&) const = default;
};

// regular: a taskbar entry and the menus; accessory: the tray alone.
enum class ActivationPolicy { regular, accessory };

enum class WindowEvent { willClose, didBecomeKey, didResignKey, didMiniaturize, didDeminiaturize };

class ShellWindow;

class ShellWindowDelegate {
public:
    virtual ~ShellWindowDelegate() = default;
    // False keeps the window open.
    virtual bool windowShouldClose(ShellWindow& window) = 0;
    virtual void windowEvent(ShellWindow& window, WindowEvent event) = 0;
};

// One top-level window. The delegate and the observers are kept here; a port
// reports what the window system did through `deliver` and `requestClose`.
class ShellWindow : public std::enable_shared_from_this<ShellWindow> {
public:
    virtual ~ShellWindow() = default;

    virtual std::string title() const = 0;
    virtual bool isVisible() const = 0;
    virtual bool isMiniaturized() const = 0;
    virtual bool isKey() const = 0;
    virtual void deminiaturize() = 0;
    // Into the taskbar; a port without one leaves the window as it is.
    virtual void miniaturize() {}
    // Centred on its screen.
    virtual void center() = 0;
    virtual void setAlphaValue(double alpha) = 0;
    virtual double alphaValue() const = 0;
    // Shown without taking the focus.
    virtual void orderFront() = 0;
    virtual void makeKeyAndOrderFront() = 0;
    virtual void orderOut() = 0;
    virtual void close() = 0;
    // The close button's tool tip and identifier.
    virtual void configureCloseButton(const std::string& toolTip, const std::string& identifier) = 0;
    virtual ShellRect frame() const = 0;
    virtual void setFrame(const ShellRect& frame) = 0;
    // The visible frame of the screen the window is on; none when it is on none.
    virtual std::optional<ShellRect> screenVisibleFrame() const = 0;
    virtual bool hasAttachedSheet() const = 0;
    // A child moves with its parent and stays above it.
    virtual std::shared_ptr<ShellWindow> parentWindow() const = 0;
    virtual void addChildWindow(const std::shared_ptr<ShellWindow>& child) = 0;
    virtual void removeFromParent() = 0;

    std::shared_ptr<ShellWindowDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ShellWindowDelegate> delegate) { delegate_ = std::move(delegate); }

    std::uint64_t addObserver(WindowEvent event, std::function<void()> observer);
    void removeObserver(std::uint64_t token);
    std::size_t observerCount() const { return observers_.size(); }

    // The delegate first, then the observers of the event.
    void deliver(WindowEvent event);
    // A close asked for by the user or the window manager: the delegate decides,
    // without one the window closes.
    void requestClose();

private:
    std::weak_ptr<ShellWindowDelegate> delegate_;
    std::uint64_t nextToken_ = 1;
    std::map<std::uint64_t, std::pair<WindowEvent, std::function<void()>>> observers_;
};

// What the startup splash draws from: invisible until `play()` turns it on with
// the window's animation.
class StartupSplashPresentation {
public:
    static constexpr double playDuration = 0.55;
    // The timing curve's control points.
    static constexpr double curveX1 = 0.2, curveY1 = 0.8, curveX2 = 0.2, curveY2 = 1.0;

    bool visible() const { return visible_; }
    void play();
    // Called after `visible` changed.
    void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }

private:
    bool visible_ = false;
    std::function<void()> changed_;
};

// The settings window's presentation object: handed to its content, no member
// is used yet.
class SettingsWindowPresentation {};

// The failure alert of a quit; one button.
struct ShellAlertContent {
    std::string messageText;
    std::string informativeText;
    std::string buttonTitle;
    bool critical = true;
    bool operator==(const ShellAlertContent&) const = default;
};

class ShellAlert {
public:
    virtual ~ShellAlert() = default;
    // Brings the alert's window forward and gives it the focus.
    virtual void makeKeyAndOrderFront() = 0;
};

// What the settings window shows, built by the caller and hosted by the port.
using ShellContent = std::shared_ptr<void>;

class ShellApplication {
public:
    virtual ~ShellApplication() = default;

    // Every window of the process, in the window system's order.
    virtual std::vector<std::shared_ptr<ShellWindow>> windows() const = 0;
    virtual std::shared_ptr<ShellWindow> keyWindow() const = 0;
    virtual ActivationPolicy activationPolicy() const = 0;
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    virtual bool isActive() const = 0;
    virtual bool isHidden() const = 0;
    // Brings the application forward whatever else is active.
    virtual void activate() = 0;
    virtual std::vector<std::string> arguments() const = 0;
    virtual platform::SerialExecutor& mainQueue() = 0;

    // The splash window (frameless, on top, never focused, 430 x 360), hidden.
    virtual std::shared_ptr<ShellWindow>
    makeStartupSplashWindow(std::shared_ptr<StartupSplashPresentation> presentation) = 0;
    // The settings window (frameless, 760 x 480, key but never main), hidden.
    virtual std::shared_ptr<ShellWindow> makeSettingsWindow(const std::string& title,
                                                               ShellContent content) = 0;
    // As a sheet on `sheetHost`, or application-modal without one; `completion`
    // runs once, when it is dismissed.
    virtual std::shared_ptr<ShellAlert> runAlert(const ShellAlertContent& content,
                                                    const std::shared_ptr<ShellWindow>& sheetHost,
                                                    std::function<void()> completion) = 0;
    // Ends the event loop: the application terminates.
    virtual void quit() = 0;
    // Whether a tray host shows the tray icon now; a port that cannot tell says yes.
    virtual bool hasTrayHost() const { return true; }
    // A short notice from the tray icon, where the tray host shows one.
    virtual void showTrayNotice(const std::string& text) { (void)text; }
};

class BackgroundPresenceModel;

// The application model as the shell drives it.
class ShellModel {
public:
    virtual ~ShellModel() = default;
    // What the tray presence reads and calls; none where the model has no background presentation.
    virtual std::shared_ptr<BackgroundPresenceModel> backgroundPresenceModel() { return nullptr; }
    virtual void setMainWindowVisible(bool visible) = 0;
    virtual void setAppInForeground(bool foreground) = 0;
    virtual void recordReopenRequest(bool hadVisibleWindows) = 0;
    virtual void appScenePhaseChanged(std::string_view phase) = 0;
    // `completion` on the main queue: none when the teardown completed, else its failure text.
    virtual void
    prepareForApplicationTermination(std::function<void(std::optional<std::string>)> completion) = 0;
    virtual void markCleanApplicationExit() = 0;
};

} // namespace quandrel
