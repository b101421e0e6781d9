#include "App/Views/Kit/TessalyGlyph.hpp"

#include "App/Presentation/Kit/GeneratedWorkspaceIcons.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>

namespace quandrel {

std::atomic<int> TessalyGlyph::totalPaints_{0};

QPainterPath toPainterPath(const TessalyPath& path, bool evenOdd) {
    QPainterPath result;
    result.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    for (const auto& element : path) {
        const auto& v = element.values;
        switch (element.kind) {
        case TessalyPathElement::Kind::move:
            result.moveTo(v[0], v[1]);
            break;
        case TessalyPathElement::Kind::line:
            result.lineTo(v[0], v[1]);
            break;
        case TessalyPathElement::Kind::curve:
            result.cubicTo(v[0], v[1], v[2], v[3], v[4], v[5]);
            break;
        case TessalyPathElement::Kind::close:
            result.closeSubpath();
            break;
        case TessalyPathElement::Kind::ellipse:
            result.addEllipse(QRectF(v[0], v[1], v[2], v[3]));
            break;
        }
    }
    return result;
}

namespace {

// A name without a glyph draws nothing and is logged once per process.
void reportMissing(const std::string& kind, const std::string& name) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard lock(mutex);
    if (reported.insert(kind + ":" + name).second) {
        qWarning("TessalyGlyph: no glyph for %s \"%s\"", kind.c_str(), name.c_str());
    }
}

} // namespace

TessalyGlyph::TessalyGlyph(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setFlag(ItemHasContents, true);
}

void TessalyGlyph::setIcon(const QString& icon) {
    if (icon == icon_) {
        return;
    }
    icon_ = icon;
    emit iconChanged();
    update();
}

void TessalyGlyph::setSymbol(const QString& symbol) {
    if (symbol == symbol_) {
        return;
    }
    symbol_ = symbol;
    emit symbolChanged();
    update();
}

void TessalyGlyph::setColor(const QColor& color) {
    if (color == color_) {
        return;
    }
    color_ = color;
    emit colorChanged();
    update();
}

void TessalyGlyph::setWeight(int weight) {
    if (weight == weight_) {
        return;
    }
    weight_ = weight;
    emit weightChanged();
    if (icon_.isEmpty()) {
        update();
    }
}

void TessalyGlyph::setSize(qreal size) {
    if (size == size_) {
        return;
    }
    size_ = size;
    setImplicitSize(std::max<qreal>(size, 0), std::max<qreal>(size, 0));
    emit sizeChanged();
    update();
}

void TessalyGlyph::paint(QPainter* painter) {
    ++paints_;
    ++totalPaints_;
    // Drawn at the smaller side, centred in the item.
    const double side = std::min(width(), height());
    std::optional<TessalyGlyphDrawing> drawing;
    if (!icon_.isEmpty()) {
        const auto name = parseTessalyWorkspaceIconName(icon_.toStdString());
        if (!name) {
            reportMissing("icon", icon_.toStdString());
            return;
        }
        drawing = TessalyWorkspaceIcon{*name, side}.drawing();
    } else if (!symbol_.isEmpty()) {
        if (!SymbolGlyphs::contains(symbol_.toStdString())) {
            reportMissing("symbol", symbol_.toStdString());
            return;
        }
        drawing = SymbolGlyphs::drawing(symbol_.toStdString(), side, weight_);
    }
    if (!drawing) {
        return;
    }
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->translate((width() - side) / 2, (height() - side) / 2);
    const auto path = toPainterPath(drawing->path, drawing->evenOdd);
    if (drawing->filled) {
        painter->fillPath(path, color_);
        return;
    }
    QPen pen(color_, drawing->lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter->strokePath(path, pen);
}

} // namespace quandrel
