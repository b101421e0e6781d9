#pragma once

// The splash content's one value, `visible`, from its presentation; the view
// animates every change with the presentation's curve and duration.

#include "App/Shell/ShellPorts.hpp"

#include <QObject>

#include <memory>

namespace quandrel {

class StartupSplashBridge final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(int durationMilliseconds READ durationMilliseconds CONSTANT)
    Q_PROPERTY(QList<qreal> bezierCurve READ bezierCurve CONSTANT)

public:
    explicit StartupSplashBridge(std::shared_ptr<StartupSplashPresentation> presentation,
                                    QObject* parent = nullptr);
    ~StartupSplashBridge() override;

    bool visible() const { return presentation_->visible(); }
    int durationMilliseconds() const;
    // The control points and the end point, as a QML Easing.BezierSpline takes them.
    QList<qreal> bezierCurve() const;

signals:
    void changed();

private:
    std::shared_ptr<StartupSplashPresentation> presentation_;
};

// The settings window's content: its presentation and its close action.
class SettingsContentBridge final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    SettingsContentBridge(QString title, std::shared_ptr<SettingsWindowPresentation> presentation,
                             std::function<void()> onClose, QObject* parent = nullptr)
        : QObject(parent), title_(std::move(title)), presentation_(std::move(presentation)),
          onClose_(std::move(onClose)) {}

    QString title() const { return title_; }
    Q_INVOKABLE void close() {
        if (onClose_) {
            onClose_();
        }
    }

private:
    QString title_;
    std::shared_ptr<SettingsWindowPresentation> presentation_;
    std::function<void()> onClose_;
};

} // namespace quandrel
