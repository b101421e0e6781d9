#include "App/Views/Kit/AppIconItem.hpp"

#include "App/Views/AppIcon/AppIconPainter.hpp"

namespace quandrel {

AppIconItem::AppIconItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void AppIconItem::paint(QPainter* painter) {
    const double side = std::min(width(), height());
    if (side <= 0) {
        return;
    }
    painter->save();
    painter->translate((width() - side) / 2, (height() - side) / 2);
    paintAppIcon(*painter, side);
    painter->restore();
}

} // namespace quandrel
