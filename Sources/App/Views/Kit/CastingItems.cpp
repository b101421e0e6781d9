#include "QuandrelMacApp/Views/Kit/MacCastingItems.hpp"

#include "QuandrelMacApp/Presentation/Kit/MacCastingDeviceFrame.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGTexture>

namespace quandrel {

MacCastingVideoItem::MacCastingVideoItem(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

void MacCastingVideoItem::setImage(QImage image) {
    const bool had = hasImage();
    image_ = std::move(image);
    fresh_ = true;
    update();
    if (had != hasImage()) {
        emit imageChanged();
    }
}

QSGNode* MacCastingVideoItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGSimpleTextureNode*>(old);
    if (image_.isNull() || width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    if (node == nullptr) {
        node = new QSGSimpleTextureNode;
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        fresh_ = true;
    }
    if (fresh_) {
        // One upload per shown frame; the render thread reads the image here only.
        node->setTexture(window()->createTextureFromImage(image_));
        fresh_ = false;
    }
    node->setRect(boundingRect());
    return node;
}

MacCastingCornerMask::MacCastingCornerMask(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void MacCastingCornerMask::setRadius(qreal radius) {
    if (radius != radius_) {
        radius_ = radius;
        update();
        emit changed();
    }
}

void MacCastingCornerMask::setColor(const QColor& color) {
    if (color != color_) {
        color_ = color;
        update();
        emit changed();
    }
}

void MacCastingCornerMask::paint(QPainter* painter) {
    if (radius_ <= 0) {
        return;
    }
    QPainterPath outside;
    outside.addRect(boundingRect());
    QPainterPath inside;
    inside.addRoundedRect(boundingRect(), radius_, radius_);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(outside.subtracted(inside), color_);
}

MacCastingHardwareItem::MacCastingHardwareItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void MacCastingHardwareItem::setNotch(bool notch) {
    if (notch != notch_) {
        notch_ = notch;
        update();
        emit changed();
    }
}

void MacCastingHardwareItem::setTablet(bool tablet) {
    if (tablet != tablet_) {
        tablet_ = tablet;
        update();
        emit changed();
    }
}

void MacCastingHardwareItem::setAngle(int angle) {
    if (angle != angle_) {
        angle_ = angle;
        update();
        emit changed();
    }
}

void MacCastingHardwareItem::paint(QPainter* painter) {
    const auto drawing = MacCastingHardwareView::drawing(notch_, tablet_, angle_);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(width() / 2, height() / 2);
    painter->rotate(drawing.rotationDegrees);
    auto colour = [](const MacCastingColor& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)); };
    for (const auto& shape : drawing.shapes) {
        const QRectF rect(shape.rect.x, shape.rect.y, shape.rect.width, shape.rect.height);
        QPainterPath path;
        if (shape.kind == MacCastingShapeKind::oval) {
            path.addEllipse(rect);
        } else {
            path.addRoundedRect(rect, shape.cornerRadius, shape.cornerRadius);
        }
        if (shape.fill) {
            painter->fillPath(path, colour(*shape.fill));
        }
        if (shape.stroke && shape.lineWidth > 0) {
            painter->strokePath(path, QPen(colour(*shape.stroke), shape.lineWidth));
        }
    }
}

} // namespace quandrel
