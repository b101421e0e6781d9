#pragma once

// The tray presence's two floating cards (an approval, a notice): a window on every
// desktop that shows and takes clicks only on its card.

#include "App/Shell/BackgroundPresenceController.hpp"
#include "App/Views/BackgroundViewBridge.hpp"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>

#include <functional>
#include <optional>
#include <utility>

class QEvent;
class QVariantAnimation;

namespace quandrel {

class QtShellApplication;

class QtBackgroundPanel final : public QObject, public BackgroundPanelPort {
    Q_OBJECT
public:
    // `approval`: the approval card, else the notice card.
    QtBackgroundPanel(QtShellApplication& application, BackgroundViewBridge::Actions actions,
                         bool approval);
    ~QtBackgroundPanel() override;

    bool isVisible() const override;
    void setFrame(const ShellRect& frame) override;
    ShellRect frame() const override;
    void setAlphaValue(double alpha) override;
    double alphaValue() const override;
    void orderFrontRegardless() override;
    void orderOut() override;
    void animate(double seconds, bool easeOut, std::optional<double> alpha, std::optional<ShellRect> frame,
                 std::function<void()> completion) override;
    void setContent(const BackgroundPresentationSnapshot& presentation) override;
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
    BackgroundViewBridge* bridge_ = nullptr;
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

} // namespace quandrel
