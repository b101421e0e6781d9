#pragma once

// The peer's shared screen as one texture: the newest decoded picture, fitted into
// the item and centred. The pixels are BGRA already; each new frame is uploaded
// once, when the item draws, and a frame replaced before that is never uploaded.

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace quandrel {

class ViewerFrameItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // Any object with `QImage viewerFrame()` and the signal `viewerFrameChanged()`.
    Q_PROPERTY(QObject* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY frameChanged)

public:
    explicit ViewerFrameItem(QQuickItem* parent = nullptr);

    QObject* source() const { return source_; }
    void setSource(QObject* source);
    bool hasFrame() const { return !image_.isNull(); }
    // For the gallery and tests: a picture without a source.
    Q_INVOKABLE void setImage(const QImage& image);

signals:
    void sourceChanged();
    void frameChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private slots:
    void pull();

private:

    QPointer<QObject> source_;
    QMetaObject::Connection connection_;
    QImage image_;
    bool fresh_ = false;
};

} // namespace quandrel
