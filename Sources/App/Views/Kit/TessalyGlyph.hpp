#pragma once

// One painted item for the workspace icons and the symbol glyphs: a path on the
// 24 grid, antialiased, filled or stroked in `color`. It repaints only when its
// size, colour, name or weight change.

#include "App/Presentation/Kit/GeneratedWorkspaceIcons.hpp"

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <optional>

namespace quandrel {

// A kit path as Qt draws it.
QPainterPath toPainterPath(const TessalyPath& path, bool evenOdd);

class TessalyGlyph : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // A workspace icon by name; or, when empty, the symbol below.
    Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol NOTIFY symbolChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // Symbols only: the font weight, 400 regular to 700 bold.
    Q_PROPERTY(int weight READ weight WRITE setWeight NOTIFY weightChanged)
    // The side of the square (the icon's size, the symbol's font size).
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)

public:
    explicit TessalyGlyph(QQuickItem* parent = nullptr);

    QString icon() const { return icon_; }
    void setIcon(const QString& icon);
    QString symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    int weight() const { return weight_; }
    void setWeight(int weight);
    qreal size() const { return size_; }
    void setSize(qreal size);
    // How often this item has painted (paint runs on the render thread: no signal).
    Q_INVOKABLE int paints() const { return paints_.load(); }

    void paint(QPainter* painter) override;

    static int paintCount() { return totalPaints_.load(); }

signals:
    void iconChanged();
    void symbolChanged();
    void colorChanged();
    void weightChanged();
    void sizeChanged();

private:
    QString icon_;
    QString symbol_;
    QColor color_{Qt::black};
    int weight_ = 400;
    qreal size_ = 0;
    std::atomic<int> paints_{0};
    static std::atomic<int> totalPaints_;
};

} // namespace quandrel
