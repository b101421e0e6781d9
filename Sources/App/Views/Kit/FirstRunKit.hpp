#pragma once

// The first-run pages' drawing rules for QML, answered by their plain view state.

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace quandrel {

class FirstRunKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int wirePassMilliseconds READ wirePassMilliseconds CONSTANT)

public:
    using QObject::QObject;

    static int wirePassMilliseconds();
    // x, opacity of the link wire's dot at that width.
    Q_INVOKABLE static QVariantMap wireDot(double width, bool reduceMotion, bool arrived);
};

} // namespace quandrel
