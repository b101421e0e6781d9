#pragma once

// The tray presence's ports over Qt: the tray icon (QSystemTrayIcon), the popover
// window, the two floating panels and the desktop (screens, pointer, Reduce
// Motion, the bell), and the bridge each of those windows draws from.

#include "QuandrelMacApp/Shell/MacBackgroundPresenceController.hpp"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QSystemTrayIcon;
class QVariantAnimation;

namespace quandrel {

class MacQtShellApplication;

// Everything a popover or a card shows, as plain values for QML.
QVariantMap backgroundPresenceValues(const MacBackgroundPresentationSnapshot& presentation);

// What one window of the presence draws and where its buttons go.
class MacBackgroundViewBridge final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap presentation READ presentation NOTIFY changed)

public:
    struct Actions {
        std::function<void(const MacBackgroundApprovalPresentation&, bool allowed)> decide;
        std::function<void(const std::string& id)> dismiss;
        // The cards' Open: posts open-main-window without user info.
        std::function<void()> postOpenMainWindow;
        // A purpose row under a camera approval; the model decides whether it counts.
        std::function<void(bool direct)> chooseCameraPurpose;
    };

    MacBackgroundViewBridge(Actions actions, bool inPopover, QObject* parent = nullptr);

    QVariantMap presentation() const { return values_; }
    void setPresentation(const MacBackgroundPresentationSnapshot& presentation,
                         MacMenuBarPopoverActions popoverActions = {});
    void clear();

    // "allow", "deny", "dismiss", "openMainWindow"; the popover's footer: "open", "settings", "quit".
    Q_INVOKABLE void act(const QString& action);
    // A tap on a row of the camera purpose picker; nothing without a camera approval drawn.
    Q_INVOKABLE void choosePurpose(bool direct);

signals:
    void changed();

private:
    Actions actions_;
    bool inPopover_;
    std::optional<MacBackgroundPresentationSnapshot> snapshot_;
    MacMenuBarPopoverActions popoverActions_;
    QVariantMap values_;
};

class MacQtStatusItem final : public QObject, public MacStatusItemPort {
    Q_OBJECT
public:
    explicit MacQtStatusItem(QObject* parent = nullptr);
    ~MacQtStatusItem() override;

    bool hasButton() const override { return icon_ != nullptr; }
    void setImage(const std::string& symbol, const std::string& accessibilityDescription) override;
    void setAccessibilityLabel(const std::string& label) override { accessibilityLabel_ = label; }
    void setToolTip(const std::string& toolTip) override;
    void setAction(std::function<void()> toggle) override { toggle_ = std::move(toggle); }

    // Where the tray host shows the icon; empty while none does.
    QRect geometry() const;
    // A short notice from the icon (the tray host's balloon or the desktop's notifications).
    void showNotice(const std::string& text);
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }

private:
    QSystemTrayIcon* icon_ = nullptr;
    std::function<void()> toggle_;
    std::string accessibilityLabel_;
};

class MacQtPopover final : public QObject, public MacPopoverPort {
    Q_OBJECT
public:
    // While `animates()`: it fades in like the panels appear and out like they go;
    // under Reduce Motion it appears and goes at once.
    static constexpr double showSeconds = 0.2; // ease-out
    static constexpr double closeSeconds = 0.14;

    MacQtPopover(MacQtShellApplication& application, MacBackgroundViewBridge::Actions actions,
                 std::shared_ptr<MacQtStatusItem> statusItem);
    ~MacQtPopover() override;

    bool isShown() const override;
    void setContent(const MacBackgroundPresentationSnapshot& presentation, double height,
                    MacMenuBarPopoverActions actions) override;
    void clearContent() override;
    void show() override;
    void performClose() override;
    bool animates() const override { return animates_; }
    void setAnimates(bool animates) override { animates_ = animates; }
    void setDidClose(std::function<void()> didClose) override { didClose_ = std::move(didClose); }

    QQuickWindow* window() const { return window_; }
    // The desktop's Reduce Motion, asked at each show and close.
    void setReduceMotion(std::function<bool()> reduceMotion) { reduceMotion_ = std::move(reduceMotion); }
    // The fade running now; none while the popover is still.
    const QVariantAnimation* fade() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    // The content's height changed while shown: placed again, once per turn.
    void refit();

private:
    void place();
    void closed();
    void finishClose();
    bool animated() const { return animates_ && !(reduceMotion_ && reduceMotion_()); }
    void startFade(double toOpacity, double seconds, std::function<void()> finished);
    void stopFade();

    QPointer<QQuickWindow> window_;
    MacBackgroundViewBridge* bridge_ = nullptr;
    std::shared_ptr<MacQtStatusItem> statusItem_;
    double height_ = 168;
    bool animates_ = true;
    bool shown_ = false;
    bool refitPending_ = false;
    std::function<void()> didClose_;
    std::function<bool()> reduceMotion_;
    QPointer<QVariantAnimation> fade_;
};

class MacQtBackgroundPanel final : public QObject, public MacBackgroundPanelPort {
    Q_OBJECT
public:
    // `approval`: the approval card, else the notice card.
    MacQtBackgroundPanel(MacQtShellApplication& application, MacBackgroundViewBridge::Actions actions,
                         bool approval);
    ~MacQtBackgroundPanel() override;

    bool isVisible() const override;
    void setFrame(const MacShellRect& frame) override;
    MacShellRect frame() const override;
    void setAlphaValue(double alpha) override;
    double alphaValue() const override;
    void orderFrontRegardless() override;
    void orderOut() override;
    void animate(double seconds, bool easeOut, std::optional<double> alpha, std::optional<MacShellRect> frame,
                 std::function<void()> completion) override;
    void setContent(const MacBackgroundPresentationSnapshot& presentation) override;
    std::optional<double> fittingHeight() const override;
    void setCancelHandler(std::function<void()> handler) override { cancel_ = std::move(handler); }

    QQuickWindow* window() const { return window_; }
    // Called (on a later turn) when the shown card's height changes, e.g. once its
    // text is laid out: the panel's owner places it again.
    void setFittingHeightChanged(std::function<void()> changed) {
        fittingHeightChanged_ = std::move(changed);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void refit();

private:
    QPointer<QQuickWindow> window_;
    MacBackgroundViewBridge* bridge_ = nullptr;
    std::function<void()> fittingHeightChanged_;
    bool refitPending_ = false;
    QPointer<QVariantAnimation> animation_;
    // Where the running animation moves the window; a refit meanwhile replaces it.
    std::optional<QRect> animatedFrame_;
    std::function<void()> cancel_;
    bool hasContent_ = false;

    // With a compositor the window reaches past the card by the shadow's room, within the
    // card's screen; without one it is the card. The card stays where it is asked to be
    // and only it takes clicks.
    void placeCard(const QRect& card);
    QRect cardGeometry() const;
};

class MacQtPresenceEnvironment final : public MacPresenceEnvironmentPort {
public:
    // `activate`: asks for the focus for the popover.
    explicit MacQtPresenceEnvironment(std::function<void()> activate) : activate_(std::move(activate)) {}
    std::vector<MacShellScreen> screens() const override;
    std::optional<std::size_t> primaryScreen() const override;
    std::optional<std::pair<double, double>> pointerLocation() const override;
    bool reduceMotion() const override;
    void beep() override;
    void activateWithoutForcing() override {
        if (activate_) {
            activate_();
        }
    }

    // Injected in tests; none follows the desktop.
    std::optional<bool> reduceMotionOverride;

private:
    std::function<void()> activate_;
};

// The whole presence over Qt, wired to a controller: screen changes, the main
// window's screen and the desktop switch reach it.
struct MacQtBackgroundPresence {
    std::shared_ptr<MacQtStatusItem> statusItem;
    std::shared_ptr<MacQtPopover> popover;
    std::shared_ptr<MacQtBackgroundPanel> approvalPanel;
    std::shared_ptr<MacQtBackgroundPanel> informationalPanel;
    std::shared_ptr<MacQtPresenceEnvironment> environment;

    static std::shared_ptr<MacQtBackgroundPresence> make(MacQtShellApplication& application,
                                                         MacBackgroundViewBridge::Actions actions);
    MacBackgroundPresenceController::Ports ports(platform::SerialExecutor& mainQueue) const;
    // Forwards the desktop's changes to `controller` for the process's life.
    void watch(const std::shared_ptr<MacBackgroundPresenceController>& controller, QQuickWindow* mainWindow,
               std::shared_ptr<MacShellWindow> mainWindowPort);
    // Focus in a panel or the popover does not make the application active.
    bool ownsWindow(const QWindow* window) const;
};

} // namespace quandrel
