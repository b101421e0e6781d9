#pragma once

// The application's icon as a painted item, from the same drawing as the window,
// tray and installed icons.

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace quandrel {

class AppIconItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit AppIconItem(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
};

} // namespace quandrel
