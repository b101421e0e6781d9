#include "QuandrelMacApp/Views/Kit/MacBackdropItem.hpp"

#include <QPainter>

namespace quandrel {

MacBackdropItem::MacBackdropItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setOpaquePainting(false);
}

void MacBackdropItem::setImage(const QImage& image) {
    image_ = image;
    emit imageChanged();
    update();
}

void MacBackdropItem::paint(QPainter* painter) {
    if (!image_.isNull()) {
        // One picture pixel per item point: the grab was taken at the screen's own scale.
        painter->drawImage(QRectF(0, 0, width(), height()), image_);
    }
}

} // namespace quandrel
