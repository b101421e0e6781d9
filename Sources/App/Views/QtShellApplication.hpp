#pragma once

// The shell's application and window ports over Qt Quick: top-level
// QQuickWindows, the application's state, and the QML windows the shell makes
// (splash, settings, alert).

#include "App/Bridge/MainQueue.hpp"
#include "App/Shell/ShellPorts.hpp"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QQmlEngine;

namespace quandrel {

class QtWindow final : public QObject, public ShellWindow {
    Q_OBJECT
public:
    // `ownsWindow`: the window is destroyed with the port (windows the shell made).
    QtWindow(QQuickWindow* window, bool ownsWindow);
    ~QtWindow() override;

    QQuickWindow* quickWindow() const { return window_; }

    std::string title() const override;
    bool isVisible() const override;
    bool isMiniaturized() const override;
    bool isKey() const override;
    void deminiaturize() override;
    void miniaturize() override;
    void center() override;
    void setAlphaValue(double alpha) override;
    double alphaValue() const override { return alpha_; }
    void orderFront() override;
    void makeKeyAndOrderFront() override;
    void orderOut() override;
    void close() override;
    void configureCloseButton(const std::string& toolTip, const std::string& identifier) override;
    ShellRect frame() const override;
    void setFrame(const ShellRect& frame) override;
    std::optional<ShellRect> screenVisibleFrame() const override;
    bool hasAttachedSheet() const override { return sheets_ > 0; }
    std::shared_ptr<ShellWindow> parentWindow() const override { return parent_.lock(); }
    void addChildWindow(const std::shared_ptr<ShellWindow>& child) override;
    void removeFromParent() override;

    // While an alert is attached, the window's content is announced as blocked by it.
    void attachSheet() {
        ++sheets_;
        announceBlocked();
    }
    void detachSheet() {
        --sheets_;
        announceBlocked();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followParent();
    void announceBlocked();
    static QPoint placeOnScreen(const QWindow& window);
    void show(bool activate);

    QPointer<QQuickWindow> window_;
    bool ownsWindow_;
    double alpha_ = 1;
    bool wantsShown_ = false;
    bool wasMinimized_ = false;
    int sheets_ = 0;
    std::weak_ptr<ShellWindow> parent_;
    QPoint parentPosition_;
    QMetaObject::Connection parentMoveX_, parentMoveY_, parentHidden_;
};

class QtShellApplication final : public QObject, public ShellApplication {
    Q_OBJECT
public:
    QtShellApplication(QQmlEngine& engine, std::shared_ptr<MainQueue> mainQueue,
                          std::vector<std::string> arguments);
    ~QtShellApplication() override;

    // The port of a window (made once per window).
    std::shared_ptr<QtWindow> port(QQuickWindow* window);

    std::vector<std::shared_ptr<ShellWindow>> windows() const override;
    std::shared_ptr<ShellWindow> keyWindow() const override;
    ActivationPolicy activationPolicy() const override { return policy_; }
    void setActivationPolicy(ActivationPolicy policy) override { policy_ = policy; }
    bool isActive() const override;
    bool isHidden() const override { return false; }
    void activate() override {}
    std::vector<std::string> arguments() const override { return arguments_; }
    platform::SerialExecutor& mainQueue() override { return *mainQueue_; }
    std::shared_ptr<ShellWindow>
    makeStartupSplashWindow(std::shared_ptr<StartupSplashPresentation> presentation) override;
    std::shared_ptr<ShellWindow> makeSettingsWindow(const std::string& title,
                                                       ShellContent content) override;
    std::shared_ptr<ShellAlert> runAlert(const ShellAlertContent& content,
                                            const std::shared_ptr<ShellWindow>& sheetHost,
                                            std::function<void()> completion) override;
    void quit() override;
    bool hasTrayHost() const override { return !tray_.hostRunning || tray_.hostRunning(); }
    void showTrayNotice(const std::string& text) override {
        if (tray_.showNotice) {
            tray_.showNotice(text);
        }
    }
    // The tray's facts, from the presence that owns its icon.
    struct Tray {
        std::function<bool()> hostRunning;
        std::function<void(const std::string&)> showNotice;
    };
    void setTray(Tray tray) { tray_ = std::move(tray); }

    // The tray presence's popover and panels carry this property: they are not
    // the application's windows (no port, never the key or a visible window).
    static constexpr const char* presenceWindowProperty = "quandrelPresenceWindow";
    static bool isPresenceWindow(const QWindow* window);

    // Loads a window of the views module; none (with a warning) when it fails.
    QQuickWindow* createWindow(const QString& file, const QVariantMap& properties);

private:
    QQmlEngine& engine_;
    std::shared_ptr<MainQueue> mainQueue_;
    std::vector<std::string> arguments_;
    ActivationPolicy policy_ = ActivationPolicy::regular;
    Tray tray_;
    // Every window's port, until its window is destroyed.
    std::map<QQuickWindow*, std::shared_ptr<QtWindow>> ports_;
};

} // namespace quandrel
