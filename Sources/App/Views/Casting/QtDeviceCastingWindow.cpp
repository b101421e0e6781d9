#include "App/Views/Casting/QtDeviceCastingWindow.hpp"

#include "App/Text/Strings.hpp"
#include "App/Views/Kit/CastingItems.hpp"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>

#include <cmath>
#include <cstdio>

namespace quandrel {

namespace {

QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (root == nullptr) {
        return nullptr;
    }
    if (root->objectName() == name) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

QString menuText(const std::string& text) {
    // An ampersand would become a mnemonic.
    return QString::fromStdString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

CastingSurface::CastingSurface(QQmlEngine& engine, const CastingSurfaceSpec& spec,
                                         std::weak_ptr<DeviceCastingWindowCore> core)
    : spec_(spec), core_(std::move(core)) {
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quandrel/Views/Casting/DeviceCastingView.qml")));
    QObject* made = component.createWithInitialProperties(
        {{QStringLiteral("surface"), QVariant::fromValue<QObject*>(this)}});
    window_ = qobject_cast<QQuickWindow*>(made);
    if (window_ == nullptr) {
        std::fprintf(stderr, "quandrel: the casting window could not be made: %s\n",
                     qPrintable(component.errorString()));
        delete made;
        return;
    }
    window_->resize(int(spec.contentSize.width), int(spec.contentSize.height));
    window_->setMinimumSize(QSize(int(spec.minimumSize.width), int(spec.minimumSize.height)));
    video_ = qobject_cast<CastingVideoItem*>(findItem(window_->contentItem(), QStringLiteral("casting.video")));
    window_->installEventFilter(this);
}

CastingSurface::~CastingSurface() {
    if (menu_) {
        menu_->close();
        menu_->deleteLater();
    }
    close();
}

QString CastingSurface::moreText() const {
    return QString::fromStdString(Strings::commonMore());
}

QString CastingSurface::frameName() const {
    return QString::fromStdString(Strings::castingFrame());
}

QString CastingSurface::frameHelp() const {
    return QString::fromStdString(Strings::castingVideoOnly());
}

void CastingSurface::setImage(const platform::PixelBuffer& bgra) {
    if (!video_) {
        return;
    }
    // The texture upload reads the pixels in place; the copy keeps them alive.
    auto* keep = new platform::PixelBuffer(bgra);
    QImage image(
        keep->plane(0), keep->width(), keep->height(), keep->stride(0), QImage::Format_RGB32,
        [](void* info) { delete static_cast<platform::PixelBuffer*>(info); }, keep);
    video_->setImage(std::move(image));
}

void CastingSurface::clearImage() {
    if (video_) {
        video_->setImage({});
    }
}

void CastingSurface::applyBezelLook(const CastingBezelLook& look) {
    look_ = look;
    emit lookChanged();
}

CastingWindowFacts CastingSurface::facts() const {
    if (!window_) {
        return {};
    }
    const QRect g = window_->geometry();
    const auto state = window_->windowStates();
    return {state.testFlag(Qt::WindowMinimized), state.testFlag(Qt::WindowMaximized),
            {double(g.x()), double(g.y()), double(g.width()), double(g.height())}};
}

CastingRect CastingSurface::visibleArea() const {
    std::optional<CastingRect> own;
    std::optional<CastingRect> primary;
    auto rect = [](const QRect& r) {
        return CastingRect{double(r.x()), double(r.y()), double(r.width()), double(r.height())};
    };
    if (window_ && window_->screen()) {
        own = rect(window_->screen()->availableGeometry());
    }
    if (QGuiApplication::primaryScreen()) {
        primary = rect(QGuiApplication::primaryScreen()->availableGeometry());
    }
    return CastingDeviceFrame::visibleArea(own, primary);
}

void CastingSurface::setFrame(const CastingRect& frame) {
    if (window_) {
        window_->setGeometry(int(std::lround(frame.x)), int(std::lround(frame.y)), int(std::lround(frame.width)),
                             int(std::lround(frame.height)));
    }
}

void CastingSurface::center() {
    if (!window_) {
        return;
    }
    const auto area = visibleArea();
    window_->setPosition(int(std::lround(area.x + (area.width - window_->width()) / 2)),
                         int(std::lround(area.y + (area.height - window_->height()) / 2)));
}

void CastingSurface::orderFront() {
    if (window_) {
        window_->show();
        window_->raise();
    }
}

bool CastingSurface::showAgain() {
    if (!window_) {
        return false;
    }
    window_->showNormal();
    window_->raise();
    window_->requestActivate();
    // Activation on X11 arrives later: the answer is whether it is shown now.
    return window_->isVisible() && !window_->windowStates().testFlag(Qt::WindowMinimized);
}

void CastingSurface::setPinned(bool pinned) {
    pinned_ = pinned;
    if (window_) {
        window_->setFlag(Qt::WindowStaysOnTopHint, pinned);
    }
}

void CastingSurface::toggleFullscreen() {
    if (!window_) {
        return;
    }
    const auto core = core_.lock();
    if (window_->windowStates().testFlag(Qt::WindowFullScreen)) {
        window_->showNormal();
        if (core) {
            core->windowDidExitFullScreen();
        }
    } else {
        if (core) {
            core->windowWillEnterFullScreen();
        }
        window_->showFullScreen();
    }
}

void CastingSurface::minimize() {
    if (window_) {
        window_->showMinimized();
    }
}

void CastingSurface::cancelMenu() {
    if (menu_) {
        menu_->close();
    }
}

void CastingSurface::close() {
    cancelMenu();
    if (window_) {
        closing_ = true;
        window_->removeEventFilter(this);
        window_->close();
        // Now, not later: its bindings read this surface. The teardown runs from
        // the main queue, never inside one of the window's own events.
        delete window_.data();
    }
}

void CastingSurface::showControls(QPointF globalPoint) {
    const auto core = core_.lock();
    if (!core || !window_ || menu_) {
        return;
    }
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("casting.controls"));
    menu->setToolTipsVisible(true);
    for (const auto& item : core->controlsMenu()) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(menuText(item.title));
        action->setEnabled(item.enabled);
        action->setToolTip(QString::fromStdString(item.tooltip));
        if (item.action != CastingMenuAction::none) {
            QObject::connect(action, &QAction::triggered, this, [weak = core_, which = item.action] {
                if (const auto strong = weak.lock()) {
                    strong->perform(which);
                }
            });
        }
    }
    menu_ = menu;
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(globalPoint.toPoint());
}

bool CastingSurface::overButton(QPointF point) const {
    QQuickItem* button = window_ ? findItem(window_->contentItem(), QStringLiteral("casting.more")) : nullptr;
    return button != nullptr && button->contains(button->mapFromScene(point));
}

int CastingSurface::edgesAt(QPointF point) const {
    if (!window_ || window_->windowStates().testFlag(Qt::WindowFullScreen)) {
        return 0;
    }
    int edges = 0;
    if (point.x() < resizeBand) {
        edges |= left;
    } else if (point.x() >= window_->width() - resizeBand) {
        edges |= right;
    }
    if (point.y() < resizeBand) {
        edges |= top;
    } else if (point.y() >= window_->height() - resizeBand) {
        edges |= bottom;
    }
    return edges;
}

void CastingSurface::resizeTo(QPointF globalPoint) {
    const auto core = core_.lock();
    if (!core || !window_) {
        return;
    }
    const QPointF delta = globalPoint - pressGlobal_;
    double width = pressGeometry_.width();
    double height = pressGeometry_.height();
    if (edges_ & left) {
        width -= delta.x();
    } else if (edges_ & right) {
        width += delta.x();
    }
    if (edges_ & top) {
        height -= delta.y();
    } else if (edges_ & bottom) {
        height += delta.y();
    }
    const auto answer = core->windowWillResize({width, height});
    const int w = int(std::lround(answer.width));
    const int h = int(std::lround(answer.height));
    // An answer within a pixel of the current size is kept, so rounding cannot creep.
    if (std::abs(w - window_->width()) <= 1 && std::abs(h - window_->height()) <= 1) {
        return;
    }
    // The edges opposite the dragged ones stay where they were.
    const int x = (edges_ & left) ? pressGeometry_.x() + pressGeometry_.width() - w : pressGeometry_.x();
    const int y = (edges_ & top) ? pressGeometry_.y() + pressGeometry_.height() - h : pressGeometry_.y();
    window_->setGeometry(x, y, w, h);
}

bool CastingSurface::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || overButton(mouse->position())) {
            return false;
        }
        ++presses_;
        pressGlobal_ = mouse->globalPosition();
        pressGeometry_ = window_->geometry();
        edges_ = edgesAt(mouse->position());
        if (edges_ != 0) {
            tracking_ = Tracking::resize;
        } else if (window_->windowStates().testFlag(Qt::WindowFullScreen)) {
            tracking_ = Tracking::none;
        } else {
            // The window manager moves it where there is one; otherwise we do.
            tracking_ = window_->startSystemMove() ? Tracking::none : Tracking::move;
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (tracking_ == Tracking::move) {
            window_->setPosition(pressGeometry_.topLeft() + (mouse->globalPosition() - pressGlobal_).toPoint());
            return true;
        }
        if (tracking_ == Tracking::resize) {
            resizeTo(mouse->globalPosition());
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (tracking_ != Tracking::none) {
            tracking_ = Tracking::none;
            return true;
        }
        return false;
    case QEvent::Close: {
        if (closing_) {
            return false;
        }
        // The user's close ends the operation; the teardown closes the window.
        if (const auto core = core_.lock(); core && core->windowShouldClose()) {
            return false;
        }
        event->ignore();
        return true;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // Escape only leaves full screen.
            if (window_->windowStates().testFlag(Qt::WindowFullScreen)) {
                toggleFullscreen();
            }
            return true;
        }
        return false;
    case QEvent::WindowStateChange: {
        // Full screen left or entered through the window manager.
        const auto core = core_.lock();
        const bool full = window_->windowStates().testFlag(Qt::WindowFullScreen);
        if (core && core->frameState().fullscreen != full) {
            if (full) {
                core->windowWillEnterFullScreen();
            } else {
                core->windowDidExitFullScreen();
            }
        }
        return false;
    }
    default:
        return false;
    }
}

DeviceCastingWindowFactory makeQtCastingWindowFactory(QQmlEngine& engine, std::shared_ptr<MainQueue> mainQueue) {
    QPointer<QQmlEngine> weakEngine(&engine);
    return [weakEngine, mainQueue](DeviceCastingWindow::Configuration configuration)
               -> std::shared_ptr<DeviceCastingWindow> {
        return DeviceCastingWindowCore::make(
            std::move(configuration), mainQueue,
            [weakEngine](const CastingSurfaceSpec& spec,
                         std::weak_ptr<DeviceCastingWindowCore> core) -> std::unique_ptr<CastingSurfaceWindow> {
                if (!weakEngine) {
                    return nullptr;
                }
                auto surface = std::make_unique<CastingSurface>(*weakEngine, spec, std::move(core));
                if (surface->window() == nullptr) {
                    return nullptr;
                }
                return surface;
            });
    };
}

} // namespace quandrel
