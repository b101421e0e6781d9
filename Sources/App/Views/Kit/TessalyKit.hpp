#pragma once

// The kit's presentation rules for QML: the views ask, these answer from the
// Qt-free presentation, so the QML files hold no rule of their own.

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace quandrel {

class TessalyKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The ease-out curve as Easing.Bezier takes it.
    Q_PROPERTY(QVariantList easeOutCurve READ easeOutCurve CONSTANT)
    Q_PROPERTY(QStringList iconNames READ iconNames CONSTANT)
    Q_PROPERTY(QStringList symbolNames READ symbolNames CONSTANT)
    Q_PROPERTY(QStringList buttonRoles READ buttonRoles CONSTANT)
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QString monoFamily READ monoFamily CONSTANT)

public:
    using QObject::QObject;

    static QVariantList easeOutCurve();
    static QStringList iconNames();
    static QStringList symbolNames();
    static QStringList buttonRoles();
    static QString appName();
    static QString fontFamily();
    static QString monoFamily();

    // fill, text, border (pressed brightness applied), horizontalPadding,
    // verticalPadding, labelKeepsIdealHeight, opacity, cornerRadius, borderWidth.
    Q_INVOKABLE static QVariantMap buttonLook(const QString& role, double minimumHeight, bool fillsWidth,
                                              bool enabled, bool pressed, bool dark);
    // fill, border, opacity, cornerRadius, borderWidth, hoverDuration (ms, 0 = none).
    Q_INVOKABLE static QVariantMap studioCardLook(bool primary, bool hovered, bool pressed, bool enabled,
                                                  bool reduceMotion);
    // opacity, duration (ms, 0 = none).
    Q_INVOKABLE static QVariantMap firstFrameReveal(bool active, bool reduceMotion);
    Q_INVOKABLE static QStringList pairingDigits(const QString& challenge);
    Q_INVOKABLE static QString pairingCodeLabel(const QString& challenge);
    // symbolSize, cornerRadius.
    Q_INVOKABLE static QVariantMap headerTile(double tileSize);
    Q_INVOKABLE static bool factDividerAbove(int row);
    // markSymbol, markColor, fill, border, borderWidth, minimumHeight, padding,
    // cornerRadius, showsDetail, identifier.
    Q_INVOKABLE static QVariantMap choiceCardLook(const QString& title, const QVariant& detail, bool selected,
                                                  const QVariant& identifier, bool dark);
    // showsTitle, framed, horizontalInset, verticalInset, spacing, cornerRadius.
    Q_INVOKABLE static QVariantMap fieldGroupLook(const QString& title, bool card);

    // The height-capped box: as tall as its content at the offered width, never
    // taller than `maxHeight` (or a proposed height below it).
    Q_INVOKABLE static double cardContentHeight(double maxHeight, double contentWidth, double contentHeight,
                                                double offeredWidth);
    // Whether (x, y) lies inside a rounded rectangle of that size and corner radius.
    Q_INVOKABLE static bool roundedRectContains(double width, double height, double radius, double x,
                                                double y);

    // What a key ("return", "space", "escape") does on a decision surface while `focus`
    // ("none", "default", "button", "control") holds the keyboard: "nothing",
    // "focused", "default" or "cancel".
    Q_INVOKABLE static QString keyAnswer(const QString& key, const QString& focus, bool hasDefault,
                                         bool hasCancel);
    // What of `scope` holds `focused`, as keyAnswer takes it.
    Q_INVOKABLE static QString focusKind(QQuickItem* focused, QQuickItem* scope, QQuickItem* defaultButton);

    // Paints of every glyph item so far (the views repaint only on a change).
    Q_INVOKABLE static int glyphPaintCount();
};

// The click area of a rounded control: the control's rectangle without what lies
// outside its rounded corners. Set as the control's containmentMask.
class TessalyRoundedMask : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY changed)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)

public:
    using QObject::QObject;

    QQuickItem* target() const { return target_; }
    void setTarget(QQuickItem* target);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);

    Q_INVOKABLE bool contains(const QPointF& point) const;

signals:
    void changed();

private:
    QPointer<QQuickItem> target_;
    qreal radius_ = 0;
};

} // namespace quandrel
