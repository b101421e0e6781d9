#include "QuandrelMacApp/Views/Kit/MacAppIconItem.hpp"

#include "QuandrelMacApp/Views/AppIcon/MacAppIconPainter.hpp"

namespace quandrel {

MacAppIconItem::MacAppIconItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void MacAppIconItem::paint(QPainter* painter) {
    const double side = std::min(width(), height());
    if (side <= 0) {
        return;
    }
    painter->save();
    painter->translate((width() - side) / 2, (height() - side) / 2);
    paintMacAppIcon(*painter, side);
    painter->restore();
}

} // namespace quandrel
