#include "App/Views/Kit/ViewerFrameItem.hpp"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>

namespace quandrel {

ViewerFrameItem::ViewerFrameItem(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

void ViewerFrameItem::setSource(QObject* source) {
    if (source == source_) {
        return;
    }
    disconnect(connection_);
    source_ = source;
    if (source_) {
        connection_ = connect(source_, SIGNAL(viewerFrameChanged()), this, SLOT(pull()));
    }
    emit sourceChanged();
    pull();
}

void ViewerFrameItem::pull() {
    QImage image;
    if (source_) {
        QMetaObject::invokeMethod(source_, "viewerFrame", Qt::DirectConnection, Q_RETURN_ARG(QImage, image));
    }
    setImage(image);
}

void ViewerFrameItem::setImage(const QImage& image) {
    const bool had = hasFrame();
    image_ = image;
    fresh_ = true;
    update();
    if (had != hasFrame()) {
        emit frameChanged();
    }
}

QSGNode* ViewerFrameItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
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
        // The GUI thread waits while this runs, so the wrapped pixels stay put.
        node->setTexture(window()->createTextureFromImage(image_));
        fresh_ = false;
    }
    const double scale = std::min(width() / image_.width(), height() / image_.height());
    const double w = image_.width() * scale;
    const double h = image_.height() * scale;
    node->setRect(QRectF((width() - w) / 2, (height() - h) / 2, w, h));
    return node;
}

} // namespace quandrel
