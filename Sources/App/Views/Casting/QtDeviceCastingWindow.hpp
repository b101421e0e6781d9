#pragma once

// The casting window over Qt Quick: a frameless window with the bezel, the
// picture as a texture and the "…" button; it moves from a press anywhere but
// the button and resizes itself from its edges, so the frame rules answer every
// size. `makeQtCastingWindowFactory` is what the application installs as the
// environment's casting window maker.

#include "App/Bridge/MainQueue.hpp"
#include "App/Presentation/Kit/DeviceCastingWindowCore.hpp"
#include "App/Views/Kit/CastingItems.hpp"

#include <QImage>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>

#include <memory>

class QQmlEngine;

namespace quandrel {

class CastingSurface final : public QObject, public CastingSurfaceWindow {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool decoration READ decoration CONSTANT)
    Q_PROPERTY(bool notch READ notch CONSTANT)
    Q_PROPERTY(bool tablet READ tablet CONSTANT)
    Q_PROPERTY(QString moreText READ moreText CONSTANT)
    Q_PROPERTY(QString frameName READ frameName CONSTANT)
    Q_PROPERTY(QString frameHelp READ frameHelp CONSTANT)
    Q_PROPERTY(bool decorationShown READ decorationShown NOTIFY lookChanged)
    Q_PROPERTY(int decorationEdge READ decorationEdge NOTIFY lookChanged)
    Q_PROPERTY(qreal rail READ rail NOTIFY lookChanged)
    Q_PROPERTY(int decorationAngle READ decorationAngle NOTIFY lookChanged)
    Q_PROPERTY(qreal borderWidth READ borderWidth NOTIFY lookChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius NOTIFY lookChanged)
    Q_PROPERTY(qreal pictureCornerRadius READ pictureCornerRadius NOTIFY lookChanged)
    Q_PROPERTY(qreal insetLeading READ insetLeading NOTIFY lookChanged)
    Q_PROPERTY(qreal insetTrailing READ insetTrailing NOTIFY lookChanged)
    Q_PROPERTY(qreal insetTop READ insetTop NOTIFY lookChanged)
    Q_PROPERTY(qreal insetBottom READ insetBottom NOTIFY lookChanged)

public:
    // Width of the band along the edges that resizes the window.
    static constexpr int resizeBand = 6;

    CastingSurface(QQmlEngine& engine, const CastingSurfaceSpec& spec,
                        std::weak_ptr<DeviceCastingWindowCore> core);
    ~CastingSurface() override;

    QQuickWindow* window() const { return window_; }
    QMenu* openMenu() const { return menu_; }
    // Presses taken for a move or a resize (tests wait for one before moving).
    int presses() const { return presses_; }

    // CastingSurfaceWindow
    void setImage(const platform::PixelBuffer& bgra) override;
    void clearImage() override;
    void applyBezelLook(const CastingBezelLook& look) override;
    CastingWindowFacts facts() const override;
    CastingRect visibleArea() const override;
    void setFrame(const CastingRect& frame) override;
    void center() override;
    void orderFront() override;
    bool showAgain() override;
    bool pinned() const override { return pinned_; }
    void setPinned(bool pinned) override;
    void toggleFullscreen() override;
    void minimize() override;
    void cancelMenu() override;
    void close() override;

    // The controls menu at a point of the screen (the button's right edge).
    Q_INVOKABLE void showControls(QPointF globalPoint);

    QString title() const { return QString::fromStdString(spec_.title); }
    bool decoration() const { return spec_.decoration; }
    bool notch() const { return spec_.notch; }
    bool tablet() const { return spec_.tablet; }
    QString moreText() const;
    QString frameName() const;
    QString frameHelp() const;
    bool decorationShown() const { return look_.decorationShown; }
    int decorationEdge() const { return int(look_.rail.edge); }
    qreal rail() const { return look_.rail.thickness; }
    int decorationAngle() const { return look_.decorationAngle; }
    qreal borderWidth() const { return look_.borderWidth; }
    qreal cornerRadius() const { return look_.cornerRadius; }
    qreal pictureCornerRadius() const { return look_.pictureCornerRadius; }
    qreal insetLeading() const { return look_.pictureInsets.leading; }
    qreal insetTrailing() const { return look_.pictureInsets.trailing; }
    qreal insetTop() const { return look_.pictureInsets.top; }
    qreal insetBottom() const { return look_.pictureInsets.bottom; }

signals:
    void lookChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum Edge { left = 1, right = 2, top = 4, bottom = 8 };
    int edgesAt(QPointF point) const;
    bool overButton(QPointF point) const;
    void resizeTo(QPointF globalPoint);

    CastingSurfaceSpec spec_;
    std::weak_ptr<DeviceCastingWindowCore> core_;
    QPointer<QQuickWindow> window_;
    QPointer<CastingVideoItem> video_;
    QPointer<QMenu> menu_;
    CastingBezelLook look_;
    bool pinned_ = false;
    bool closing_ = false;

    // A press that moves or resizes the window by itself.
    enum class Tracking { none, move, resize } tracking_ = Tracking::none;
    int edges_ = 0;
    int presses_ = 0;
    QPointF pressGlobal_;
    QRect pressGeometry_;
};

// Casting windows on the GUI thread of `engine`, their drains and teardowns on `mainQueue`.
DeviceCastingWindowFactory makeQtCastingWindowFactory(QQmlEngine& engine, std::shared_ptr<MainQueue> mainQueue);

} // namespace quandrel
