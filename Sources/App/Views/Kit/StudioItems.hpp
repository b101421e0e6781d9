#pragma once

// The studio and QR pieces' drawings and rules for QML: one painted item for the
// fixed drawings, the task layout over its arithmetic, and the looks the QML files
// ask for, answered from the Qt-free presentation.

#include "App/Views/Kit/CardLayoutItems.hpp"

#include <QColor>
#include <QObject>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <atomic>

namespace quandrel {

// "icon" (with `glyph`), "chevron" and "viewfinderCorner" are stroked in `color`
// at `lineWidth`, stretched to the item; "blueprint" and "devices" are drawn at
// their fixed coordinates whatever the item's size. Repaints only on a change.
class StudioDrawing : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString drawing READ drawing WRITE setDrawing NOTIFY changed)
    Q_PROPERTY(QString glyph READ glyph WRITE setGlyph NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY changed)

public:
    explicit StudioDrawing(QQuickItem* parent = nullptr);

    QString drawing() const { return drawing_; }
    void setDrawing(const QString& drawing);
    QString glyph() const { return glyph_; }
    void setGlyph(const QString& glyph);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    qreal lineWidth() const { return lineWidth_; }
    void setLineWidth(qreal width);
    Q_INVOKABLE int paints() const { return paints_.load(); }

    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    QString drawing_;
    QString glyph_ = QStringLiteral("share");
    QColor color_{Qt::black};
    qreal lineWidth_ = 1;
    std::atomic<int> paints_{0};
};

// The tool cards in three columns from 600 points, stacked below; children are
// measured at the column width.
class StudioTaskLayoutItem : public CardLayoutItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(StudioTaskLayout)
    Q_PROPERTY(bool stacked READ stacked NOTIFY stackedChanged)

public:
    using CardLayoutItem::CardLayoutItem;
    bool stacked() const { return stacked_; }

signals:
    void stackedChanged();

protected:
    void updatePolish() override;

private:
    bool stacked_ = false;
};

class StudioKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList easeInOutCurve READ easeInOutCurve CONSTANT)
    Q_PROPERTY(QVariantList slideCurve READ slideCurve CONSTANT)
    Q_PROPERTY(QVariantList backdropStops READ backdropStops CONSTANT)
    Q_PROPERTY(QVariantMap titlebar READ titlebar CONSTANT)
    Q_PROPERTY(bool continuousMotion READ continuousMotion CONSTANT)
    Q_PROPERTY(int backdropStepMilliseconds READ backdropStepMilliseconds CONSTANT)

public:
    using QObject::QObject;

    static QVariantList easeInOutCurve();
    static QVariantList slideCurve();
    // location, opacity (of the band colour #8FC7B1).
    static QVariantList backdropStops();
    // bandHeight, brand/trailing frames, dividerOpacity, productName, identifiers.
    static QVariantMap titlebar();

    // hero, glyph, identifier, rise, chevronOffset, watermarkOpacity, minimumHeight,
    // hoverDuration (ms, 0 = none).
    Q_INVOKABLE static QVariantMap taskCardLook(const QString& symbol, const QVariant& identifier,
                                                bool hovered, bool reduceMotion);
    // motionAllowed, showsBand, driftDuration (ms, each way), offset (the right end; the left is -offset).
    Q_INVOKABLE static QVariantMap backdrop(bool animate, bool reduceMotion, bool increasedContrast);
    Q_INVOKABLE static QSizeF backdropGradientSize(double width, double height);
    Q_INVOKABLE static double backdropDriftOffset(double seconds);
    static int backdropStepMilliseconds();
    // False where the picture is drawn in software, even through OpenGL (a software
    // rasterizer): endless motion there repaints the window on the processor.
    // Set once at start, before the first window.
    static bool continuousMotion();
    static void setSoftwareRasterizer(bool software);
    // showsOverlays, glowOn, glowOff, breathes, duration (ms).
    Q_INVOKABLE static QVariantMap pulse(bool active, bool reduceMotion);
    // opacity, offsetY, delay, fadeDuration, slideDuration (ms).
    Q_INVOKABLE static QVariantMap entrance(int index, bool hidden);

    // Seconds since 2001-01-01 00:00 UTC, now.
    Q_INVOKABLE static double clockTime();
    Q_INVOKABLE static bool clockRunning(bool switchedOn, bool visible);
    Q_INVOKABLE static double dotOpacity(double t, bool breathes, bool visible);
    // scale, opacity.
    Q_INVOKABLE static QVariantMap ring(double t, bool pulses, bool visible);
    // hasRing, disc, outline ("" none), symbolColor: token names; white for "white".
    Q_INVOKABLE static QVariantMap stepNode(const QString& style, bool pulses);
    // showsConnector, titleSize, topPadding, bottomPadding.
    Q_INVOKABLE static QVariantMap stepRow(const QString& style, bool isLast);
    // symbol, pointSize, color (token name, with opacity).
    Q_INVOKABLE static QVariantMap panelMark(const QString& mark);
    Q_INVOKABLE static QStringList panelMarks();
    // band (token name, "" none), weight.
    Q_INVOKABLE static QVariantMap panelRow(bool highlighted);
    // background, border, chevron: {name, opacity}; chevronOffset, duration (ms).
    Q_INVOKABLE static QVariantMap homeTaskRowLook(bool hovered);
    Q_INVOKABLE static QString homeTaskRowIdentifier(const QVariant& identifier);

    // Hides or shows the window's title band and divider; nothing without a window.
    Q_INVOKABLE static void setImmersiveTitlebar(bool immersive, QQuickWindow* window);
    // Hands the window to the window manager's move while the pointer's first button is
    // still down on the X server. A click released before its press is handled (a very
    // short one) starts nothing: the manager would move the window until the next click.
    Q_INVOKABLE static bool startSystemMoveWhilePressed(QQuickWindow* window);
};

} // namespace quandrel
