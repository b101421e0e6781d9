#include "App/Views/QtBackgroundPanel.hpp"

#include "App/Views/PresenceRect.hpp"
#include "App/Views/PresenceX11.hpp"
#include "App/Views/QtShellApplication.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMargins>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace quandrel {

namespace {

// How far the card's shadow reaches past it: its blur of 26 twice over on every side,
// moved 8 down (BackgroundPresenceCard.qml). With a compositor the window reaches as far;
// only the card takes clicks, and as the window manager frames no panel, no frame takes them either.
constexpr QMargins cardShadowReach(52, 44, 52, 60);

} // namespace

QtBackgroundPanel::QtBackgroundPanel(QtShellApplication& application,
                                           BackgroundViewBridge::Actions actions, bool approval) {
    bridge_ = new BackgroundViewBridge(std::move(actions), false, this);
    window_ = application.createWindow(
        QStringLiteral("BackgroundPanel.qml"),
        {{"bridge", QVariant::fromValue<QObject*>(bridge_)},
         {"kind", approval ? QStringLiteral("approval") : QStringLiteral("informational")}});
    if (window_) {
        window_->setProperty(QtShellApplication::presenceWindowProperty, true);
        window_->installEventFilter(this);
        connectPresenceRefit(*window_, *this);
        // Out of the window manager's hands: its frame around the shadow's room takes the
        // clicks meant for what lies there (the tray icon beside the card) unless it follows
        // the window's input shape, which openbox's frame stops doing once the panel has been
        // hidden and shown again. Unmanaged, the panel stays above the
        // managed windows on every desktop, and it takes the keyboard itself when clicked
        // (the input focus set directly), never by appearing under someone who is typing.
        window_->setFlags(window_->flags() | Qt::BypassWindowManagerHint);
        window_->setProperty("_q_showWithoutActivating", true);
        window_->create();
        presence_x11::joinEveryDesktop(*window_);
    }
}

QtBackgroundPanel::~QtBackgroundPanel() {
    // The filter goes first: the window's own teardown sends it events.
    if (QQuickWindow* window = window_.data()) {
        window->removeEventFilter(this);
        window_ = nullptr;
        delete window;
    }
}

bool QtBackgroundPanel::isVisible() const {
    return window_ && window_->isVisible();
}

void QtBackgroundPanel::setFrame(const ShellRect& frame) {
    if (!window_) {
        return;
    }
    // A move that has taken its last step is no longer running, although it is deleted only later.
    if (animation_ && animation_->state() == QAbstractAnimation::Running && animatedFrame_) {
        // A refit during the fade-in: the running move aims at the new frame and takes its size now.
        animatedFrame_ = presenceQRect(frame);
        placeCard(QRect(cardGeometry().topLeft(), animatedFrame_->size()));
        return;
    }
    placeCard(presenceQRect(frame));
}

ShellRect QtBackgroundPanel::frame() const {
    return window_ ? presenceShellRect(cardGeometry()) : ShellRect{};
}

QRect QtBackgroundPanel::cardGeometry() const {
    const QRectF inset = window_->property("cardRect").toRectF();
    if (!inset.isValid()) {
        return window_->geometry();
    }
    return QRect(window_->position() + inset.topLeft().toPoint(), inset.size().toSize());
}

void QtBackgroundPanel::placeCard(const QRect& card) {
    // Only a compositor blends the shadow's room over what lies beneath; without one that
    // room would be a picture taken before the panel showed, standing over a window that
    // may change beneath it. There the window is the card alone, cut to its corners.
    const bool composited = presence_x11::screenIsComposited();
    QRect outer = card;
    if (composited) {
        QScreen* screen = QGuiApplication::screenAt(card.center());
        if (screen == nullptr) {
            screen = window_->screen();
        }
        const QRect screenArea = screen ? screen->geometry() : card.marginsAdded(cardShadowReach);
        // Beyond the screen's edge the shadow could not be seen anyway.
        outer = card.marginsAdded(cardShadowReach).intersected(screenArea).united(card);
    }
    const QRect inset = card.translated(-outer.topLeft());
    window_->setProperty("composited", composited);
    window_->setProperty("cardRect", QRectF(inset));
    presence_x11::showOnlyIn(*window_, composited ? std::nullopt : std::optional<QRect>(inset));
    window_->setGeometry(outer);
    presence_x11::takeClicksOnlyIn(*window_, inset);
}

void QtBackgroundPanel::setAlphaValue(double alpha) {
    if (window_) {
        window_->setOpacity(alpha);
    }
}

double QtBackgroundPanel::alphaValue() const {
    return window_ ? window_->opacity() : 1.0;
}

void QtBackgroundPanel::orderFrontRegardless() {
    if (!window_) {
        return;
    }
    if (!window_->isVisible()) {
        presence_x11::joinEveryDesktop(*window_);
    }
    window_->show();
    window_->raise();
}

void QtBackgroundPanel::orderOut() {
    if (window_) {
        window_->hide();
    }
}

void QtBackgroundPanel::animate(double seconds, bool easeOut, std::optional<double> alpha,
                                   std::optional<ShellRect> frame, std::function<void()> completion) {
    if (animation_) {
        animation_->stop();
        delete animation_.data();
    }
    if (!window_ || seconds <= 0) {
        if (alpha) {
            setAlphaValue(*alpha);
        }
        if (frame) {
            setFrame(*frame);
        }
        if (completion) {
            QTimer::singleShot(0, this, std::move(completion));
        }
        return;
    }
    const double fromAlpha = alphaValue();
    const QRect fromFrame = cardGeometry();
    animatedFrame_.reset();
    if (frame) {
        animatedFrame_ = presenceQRect(*frame);
    }
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(static_cast<int>(std::lround(seconds * 1000)));
    animation->setEasingCurve(easeOut ? QEasingCurve::OutCubic : QEasingCurve::InOutQuad);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this, fromAlpha, fromFrame, alpha](const QVariant& value) {
                const double t = value.toDouble();
                if (alpha) {
                    setAlphaValue(fromAlpha + (*alpha - fromAlpha) * t);
                }
                if (animatedFrame_ && window_) {
                    const QRect to = *animatedFrame_;
                    placeCard(
                        QRect(fromFrame.x() + static_cast<int>(std::lround((to.x() - fromFrame.x()) * t)),
                              fromFrame.y() + static_cast<int>(std::lround((to.y() - fromFrame.y()) * t)),
                              to.width(), to.height()));
                }
            });
    // An animation replaced by another still completes: the transition gate decides.
    connect(animation, &QObject::destroyed, this, [completion = std::move(completion)] {
        if (completion) {
            QTimer::singleShot(0, completion);
        }
    });
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QtBackgroundPanel::setContent(const BackgroundPresentationSnapshot& presentation) {
    bridge_->setPresentation(presentation);
    hasContent_ = true;
}

void QtBackgroundPanel::refit() {
    if (refitPending_ || !fittingHeightChanged_ || !isVisible()) {
        return;
    }
    refitPending_ = true;
    QTimer::singleShot(0, this, [this] {
        refitPending_ = false;
        if (fittingHeightChanged_ && isVisible()) {
            fittingHeightChanged_();
        }
    });
}

std::optional<double> QtBackgroundPanel::fittingHeight() const {
    if (!window_ || !hasContent_) {
        return std::nullopt;
    }
    const double height = window_->property("fittingHeight").toDouble();
    return height > 0 ? std::optional<double>(height) : std::nullopt;
}

bool QtBackgroundPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        if (event->type() == QEvent::MouseButtonPress && !window_->isActive()) {
            // A click gives the panel the keyboard, without bringing the application forward.
            window_->requestActivate();
        } else if (event->type() == QEvent::FocusIn) {
            // With the keyboard comes the ring on its first answer, unless a click placed it.
            QMetaObject::invokeMethod(window_, "focusFirst", Qt::QueuedConnection);
        } else if (event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            if (cancel_) {
                cancel_();
            }
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quandrel
