#pragma once

// The tray presence's popover: a window under the tray icon (or the pointer) with the
// state, an approval or a notice, and the footer; it fades in and out.

#include "App/Shell/BackgroundPresenceController.hpp"
#include "App/Views/BackgroundViewBridge.hpp"
#include "App/Views/StatusItem.hpp"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <functional>
#include <memory>
#include <utility>

class QEvent;
class QVariantAnimation;

namespace quandrel {

class QtShellApplication;

class Popover final : public QObject, public PopoverPort {
    Q_OBJECT
public:
    // While `animates()`: it fades in like the panels appear and out like they go;
    // under Reduce Motion it appears and goes at once.
    static constexpr double showSeconds = 0.2; // ease-out
    static constexpr double closeSeconds = 0.14;

    Popover(QtShellApplication& application, BackgroundViewBridge::Actions actions,
                 std::shared_ptr<StatusItem> statusItem);
    ~Popover() override;

    bool isShown() const override;
    void setContent(const BackgroundPresentationSnapshot& presentation, double height,
                    TrayPopoverActions actions) override;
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
    BackgroundViewBridge* bridge_ = nullptr;
    std::shared_ptr<StatusItem> statusItem_;
    double height_ = 168;
    bool animates_ = true;
    bool shown_ = false;
    bool refitPending_ = false;
    std::function<void()> didClose_;
    std::function<bool()> reduceMotion_;
    QPointer<QVariantAnimation> fade_;
};

} // namespace quandrel
