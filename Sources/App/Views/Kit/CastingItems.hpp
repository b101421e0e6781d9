#pragma once

// The casting window's drawn pieces for QML: the picture as a texture, the mask
// that rounds its corners in the bezel's colour, and the camera decoration. The
// geometry comes from the Qt-free frame rules; these only draw it.

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace quandrel {

// The newest picture, stretched to the item (the window keeps the aspect).
class CastingVideoItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)

public:
    explicit CastingVideoItem(QQuickItem* parent = nullptr);

    // A picture the item may keep until the next one; a null image clears it.
    void setImage(QImage image);
    bool hasImage() const { return !image_.isNull(); }
    const QImage& image() const { return image_; }

signals:
    void imageChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    QImage image_;
    bool fresh_ = false;
};

// Fills the item outside a rounded rectangle of `radius` with `color`.
class CastingCornerMask : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)

public:
    explicit CastingCornerMask(QQuickItem* parent = nullptr);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    qreal radius_ = 0;
    QColor color_{Qt::black};
};

// The drawn camera cut-out of a phone or tablet, turned by `angle` about the centre.
class CastingHardwareItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool notch READ notch WRITE setNotch NOTIFY changed)
    Q_PROPERTY(bool tablet READ tablet WRITE setTablet NOTIFY changed)
    Q_PROPERTY(int angle READ angle WRITE setAngle NOTIFY changed)

public:
    explicit CastingHardwareItem(QQuickItem* parent = nullptr);
    bool notch() const { return notch_; }
    void setNotch(bool notch);
    bool tablet() const { return tablet_; }
    void setTablet(bool tablet);
    int angle() const { return angle_; }
    void setAngle(int angle);
    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    bool notch_ = false;
    bool tablet_ = false;
    int angle_ = 0;
};

} // namespace quandrel
