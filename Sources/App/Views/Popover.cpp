#include "App/Views/Popover.hpp"

#include "App/Views/QtShellApplication.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace quandrel {

Popover::Popover(QtShellApplication& application, BackgroundViewBridge::Actions actions,
                           std::shared_ptr<StatusItem> statusItem)
    : statusItem_(std::move(statusItem)) {
    bridge_ = new BackgroundViewBridge(std::move(actions), true, this);
    window_ = application.createWindow(QStringLiteral("TrayPopoverWindow.qml"),
                                       {{"bridge", QVariant::fromValue<QObject*>(bridge_)}});
    if (window_) {
        window_->setProperty(QtShellApplication::presenceWindowProperty, true);
        window_->installEventFilter(this);
        connectPresenceRefit(*window_, *this);
        connect(window_, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible) {
                closed();
            }
        });
    }
}

Popover::~Popover() {
    // The filter goes first: the window's own teardown sends it events.
    if (QQuickWindow* window = window_.data()) {
        window->removeEventFilter(this);
        window_ = nullptr;
        delete window;
    }
}

bool Popover::isShown() const {
    return shown_;
}

void Popover::setContent(const BackgroundPresentationSnapshot& presentation, double height,
                              TrayPopoverActions actions) {
    height_ = height;
    bridge_->setPresentation(presentation, std::move(actions));
    if (window_ && shown_) {
        place();
    }
}

void Popover::clearContent() {
    bridge_->clear();
}

void Popover::refit() {
    if (refitPending_ || !shown_) {
        return;
    }
    refitPending_ = true;
    QTimer::singleShot(0, this, [this] {
        refitPending_ = false;
        if (window_ && shown_) {
            place();
        }
    });
}

void Popover::place() {
    QRect anchor = statusItem_ ? statusItem_->geometry() : QRect();
    if (!anchor.isValid()) {
        anchor = QRect(QCursor::pos(), QSize(1, 1));
    }
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // The state's height, or more where the content needs it, never past the work area.
    const double fitting = window_->property("fittingHeight").toDouble();
    const int height = static_cast<int>(std::ceil(std::max(height_, fitting)));
    const QSize size(420, std::min(height, area.height()));
    // Below an icon in the top half of the screen, above one in the bottom half;
    // centred on it, kept inside the work area.
    int x = anchor.center().x() - size.width() / 2;
    int y = anchor.center().y() < area.center().y() ? anchor.bottom() + 4 : anchor.top() - 4 - size.height();
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    window_->setGeometry(QRect(QPoint(x, y), size));
}

void Popover::show() {
    if (!window_ || shown_) {
        return;
    }
    shown_ = true;
    // A show during the fade-out takes the window back from where the fade left it.
    stopFade();
    const bool wasVisible = window_->isVisible();
    place();
    if (!wasVisible) {
        window_->setOpacity(animated() ? 0.0 : 1.0);
    }
    window_->show();
    window_->raise();
    // The keys (Escape, Tab, Return) go to the popover while it shows, from its first
    // answer (or first control) on, the same at every opening.
    window_->requestActivate();
    QMetaObject::invokeMethod(window_, "focusFirst");
    if (wasVisible && window_->isExposed()) {
        window_->setMouseGrabEnabled(true);
    }
    if (animated()) {
        startFade(1.0, showSeconds, nullptr);
    } else {
        window_->setOpacity(1.0);
    }
}

void Popover::performClose() {
    if (!shown_) {
        return;
    }
    shown_ = false;
    if (window_) {
        // Clicks pass again at once, also while it fades out.
        window_->setMouseGrabEnabled(false);
    }
    if (window_ && window_->isVisible() && animated()) {
        startFade(0.0, closeSeconds, [this] {
            if (!shown_) {
                finishClose();
            }
        });
        return;
    }
    finishClose();
}

// The window went away without us (the window system closed it).
void Popover::closed() {
    if (!shown_) {
        return;
    }
    shown_ = false;
    finishClose();
}

void Popover::finishClose() {
    stopFade();
    if (window_) {
        if (window_->isVisible()) {
            window_->hide();
        }
        window_->setOpacity(1.0);
    }
    if (didClose_) {
        // After the event that closed it.
        QTimer::singleShot(0, this, [this] {
            if (didClose_) {
                didClose_();
            }
        });
    }
}

const QVariantAnimation* Popover::fade() const {
    return fade_.data();
}

void Popover::startFade(double toOpacity, double seconds, std::function<void()> finished) {
    stopFade();
    auto* fade = new QVariantAnimation(this);
    fade->setStartValue(window_->opacity());
    fade->setEndValue(toOpacity);
    fade->setDuration(static_cast<int>(std::lround(seconds * 1000)));
    fade->setEasingCurve(toOpacity > 0 ? QEasingCurve::OutCubic : QEasingCurve::InOutQuad);
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (window_) {
            window_->setOpacity(value.toDouble());
        }
    });
    // Only a fade that ran to its end finishes; a stopped one is simply dropped.
    connect(fade, &QAbstractAnimation::finished, this, [this, finished = std::move(finished)] {
        fade_ = nullptr;
        if (finished) {
            QTimer::singleShot(0, this, finished);
        }
    });
    fade_ = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void Popover::stopFade() {
    if (QVariantAnimation* fade = fade_.data()) {
        fade_ = nullptr;
        fade->disconnect(this);
        fade->stop();
        delete fade;
    }
}

bool Popover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && shown_) {
        if (event->type() == QEvent::Expose && window_->isExposed()) {
            // Clicks anywhere come to the popover while it shows, so one outside closes it.
            window_->setMouseGrabEnabled(true);
        } else if (event->type() == QEvent::MouseButtonPress) {
            // A popup receives the clicks outside it; such a click closes it.
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (!QRect(QPoint(0, 0), window_->size()).contains(mouse->position().toPoint())) {
                performClose();
                return true;
            }
        } else if (event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            performClose();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quandrel
