#include "App/Views/Kit/CastingItems.hpp"

#include "App/Presentation/Kit/CastingDeviceFrame.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGTexture>

namespace quandrel {

CastingVideoItem::CastingVideoItem(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

void CastingVideoItem::setImage(QImage image) {
    const bool had = hasImage();
    image_ = std::move(image);
    fresh_ = true;
    update();
    if (had != hasImage()) {
        emit imageChanged();
    }
}

QSGNode* CastingVideoItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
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

CastingCornerMask::CastingCornerMask(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void CastingCornerMask::setRadius(qreal radius) {
    if (radius != radius_) {
        radius_ = radius;
        update();
        emit changed();
    }
}

void CastingCornerMask::setColor(const QColor& color) {
    if (color != color_) {
        color_ = color;
        update();
        emit changed();
    }
}

void CastingCornerMask::paint(QPainter* painter) {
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

CastingHardwareItem::CastingHardwareItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void CastingHardwareItem::setNotch(bool notch) {
    if (notch != notch_) {
        notch_ = notch;
        update();
        emit changed();
    }
}

void CastingHardwareItem::setTablet(bool tablet) {
    if (tablet != tablet_) {
        tablet_ = tablet;
        update();
        emit changed();
    }
}

void CastingHardwareItem::setAngle(int angle) {
    if (angle != angle_) {
        angle_ = angle;
        update();
        emit changed();
    }
}

void CastingHardwareItem::paint(QPainter* painter) {
    const auto drawing = CastingHardwareView::drawing(notch_, tablet_, angle_);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(width() / 2, height() / 2);
    painter->rotate(drawing.rotationDegrees);
    auto colour = [](const CastingColor& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)); };
    for (const auto& shape : drawing.shapes) {
        const QRectF rect(shape.rect.x, shape.rect.y, shape.rect.width, shape.rect.height);
        QPainterPath path;
        if (shape.kind == CastingShapeKind::oval) {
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
