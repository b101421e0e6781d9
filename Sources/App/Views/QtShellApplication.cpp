#include "App/Views/QtShellApplication.hpp"

#include "App/Bridge/StartupSplashBridge.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace quandrel {

namespace {

xcb_connection_t* shellX11Connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Whether the window manager holds the window iconic (ICCCM WM_STATE), asked of the X
// server: Qt counts a window minimised from its own calls and from the manager's
// property changes it has read so far, which may lag behind or be out of step.
bool windowIconicOnX11(const QWindow& window) {
    xcb_connection_t* connection = shellX11Connection();
    if (connection == nullptr || window.handle() == nullptr) {
        return false;
    }
    constexpr char name[] = "WM_STATE";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    if (atom == nullptr) {
        return false;
    }
    const xcb_atom_t state = atom->atom;
    std::free(atom);
    if (state == XCB_ATOM_NONE) {
        return false;
    }
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, static_cast<xcb_window_t>(window.winId()), state, state, 0, 1),
        nullptr);
    if (reply == nullptr) {
        return false;
    }
    constexpr std::uint32_t iconicState = 3;
    const bool iconic = reply->format == 32 && xcb_get_property_value_length(reply) >= 4 &&
                        *static_cast<const std::uint32_t*>(xcb_get_property_value(reply)) == iconicState;
    std::free(reply);
    return iconic;
}

} // namespace

// ---- Window ----

QtWindow::QtWindow(QQuickWindow* window, bool ownsWindow) : window_(window), ownsWindow_(ownsWindow) {
    window->installEventFilter(this);
    wasMinimized_ = window->windowStates().testFlag(Qt::WindowMinimized);
    connect(window, &QWindow::activeChanged, this, [this] {
        if (window_) {
            deliver(window_->isActive() ? WindowEvent::didBecomeKey : WindowEvent::didResignKey);
        }
    });
    connect(window, &QWindow::windowStateChanged, this, [this](Qt::WindowState) {
        if (!window_) {
            return;
        }
        const bool minimized = window_->windowStates().testFlag(Qt::WindowMinimized);
        if (minimized != wasMinimized_) {
            wasMinimized_ = minimized;
            deliver(minimized ? WindowEvent::didMiniaturize : WindowEvent::didDeminiaturize);
        }
    });
}

QtWindow::~QtWindow() {
    if (window_) {
        window_->removeEventFilter(this);
        if (ownsWindow_) {
            window_->hide();
            window_->deleteLater();
        }
    }
}

bool QtWindow::eventFilter(QObject* watched, QEvent* event) {
    // The filter sits on this port's window alone. The guarded pointer is not read
    // here: a window being destroyed is no QQuickWindow any more.
    if (event->type() == QEvent::Close && !window_.isNull()) {
        // The window manager's close goes to the delegate; the window stays.
        event->ignore();
        requestClose();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

std::string QtWindow::title() const {
    return window_ ? window_->title().toStdString() : std::string();
}

bool QtWindow::isVisible() const {
    return window_ && window_->isVisible();
}

bool QtWindow::isMiniaturized() const {
    return window_ &&
           (window_->windowStates().testFlag(Qt::WindowMinimized) || windowIconicOnX11(*window_));
}

bool QtWindow::isKey() const {
    return window_ && window_->isActive();
}

void QtWindow::deminiaturize() {
    if (!window_) {
        return;
    }
    if (window_->windowStates().testFlag(Qt::WindowMinimized)) {
        window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
    }
    // An iconic window is brought back by mapping it (ICCCM); Qt maps it only when
    // it has seen the minimise itself. A second map of one on its way back is ignored
    // by the manager, and the window is never withdrawn on the way.
    if (windowIconicOnX11(*window_)) {
        xcb_connection_t* connection = shellX11Connection();
        xcb_map_window(connection, static_cast<xcb_window_t>(window_->winId()));
        xcb_flush(connection);
    }
}

void QtWindow::miniaturize() {
    if (window_) {
        window_->showMinimized();
    }
}

void QtWindow::center() {
    if (!window_) {
        return;
    }
    QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect available = screen->availableGeometry();
    const QRect outer = window_->frameGeometry();
    const QSize size = outer.isValid() && outer.width() > 0 ? outer.size() : window_->size();
    window_->setFramePosition(QPoint(available.x() + (available.width() - size.width()) / 2,
                                     available.y() + (available.height() - size.height()) / 2));
}

void QtWindow::setAlphaValue(double alpha) {
    alpha_ = alpha;
    if (!window_) {
        return;
    }
    // Without a compositor a transparent window cannot be drawn: it stays
    // unmapped while its alpha is 0 and is mapped when it becomes visible again. It
    // is not activated then: the window manager gives a new window the keyboard, and a
    // window the user brought forward meanwhile keeps it.
    if (alpha_ > 0 && wantsShown_ && !window_->isVisible()) {
        window_->show();
    }
}

void QtWindow::show(bool activate) {
    wantsShown_ = true;
    if (!window_) {
        return;
    }
    if (alpha_ <= 0) {
        return;
    }
    deminiaturize();
    window_->show();
    window_->raise();
    if (activate) {
        window_->requestActivate();
    }
}

void QtWindow::orderFront() {
    show(false);
}

void QtWindow::makeKeyAndOrderFront() {
    show(true);
}

void QtWindow::orderOut() {
    wantsShown_ = false;
    if (window_) {
        window_->hide();
    }
}

void QtWindow::close() {
    removeFromParent();
    orderOut();
    if (ownsWindow_ && window_) {
        // Let go of it now: while it is destroyed it is no longer a QQuickWindow, and
        // a focus change during its destruction must not reach it through this port.
        QQuickWindow* closing = window_.data();
        window_.clear();
        closing->removeEventFilter(this);
        closing->deleteLater();
    }
}

void QtWindow::configureCloseButton(const std::string& toolTip, const std::string& identifier) {
    // X11 decorations are the window manager's: the hint travels with the window
    // for the views (and the tray) to show.
    if (window_) {
        window_->setProperty("closeButtonToolTip", QString::fromStdString(toolTip));
        window_->setProperty("closeButtonIdentifier", QString::fromStdString(identifier));
    }
}

ShellRect QtWindow::frame() const {
    if (!window_) {
        return {};
    }
    const QRect r = window_->frameGeometry();
    return {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

void QtWindow::setFrame(const ShellRect& frame) {
    if (!window_) {
        return;
    }
    window_->setFramePosition(QPoint(int(frame.x), int(frame.y)));
    const QMargins margins = window_->frameMargins();
    window_->resize(int(frame.width) - margins.left() - margins.right(),
                    int(frame.height) - margins.top() - margins.bottom());
}

std::optional<ShellRect> QtWindow::screenVisibleFrame() const {
    if (!window_ || !window_->screen()) {
        return std::nullopt;
    }
    const QRect r = window_->screen()->availableGeometry();
    return ShellRect{double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

void QtWindow::addChildWindow(const std::shared_ptr<ShellWindow>& child) {
    const auto qtChild = std::dynamic_pointer_cast<QtWindow>(child);
    if (!qtChild || !qtChild->window_ || !window_) {
        return;
    }
    qtChild->removeFromParent();
    qtChild->parent_ =
        std::static_pointer_cast<ShellWindow>(std::static_pointer_cast<QtWindow>(shared_from_this()));
    qtChild->window_->setTransientParent(window_);
    qtChild->parentPosition_ = placeOnScreen(*window_);
    QtWindow* raw = qtChild.get();
    qtChild->parentMoveX_ = connect(window_, &QWindow::xChanged, raw, [raw] { raw->followParent(); });
    qtChild->parentMoveY_ = connect(window_, &QWindow::yChanged, raw, [raw] { raw->followParent(); });
    // A child goes when its owner is hidden, as the owner's child windows do.
    qtChild->parentHidden_ = connect(window_, &QWindow::visibleChanged, raw, [raw](bool visible) {
        if (!visible && raw->window_) {
            raw->window_->hide();
        }
    });
}

// Where the window's content is on the screen, asked of the X server: after a window
// comes back from the taskbar Qt's own idea of its position can lag behind the
// window manager's.
QPoint QtWindow::placeOnScreen(const QWindow& window) {
    xcb_connection_t* connection = shellX11Connection();
    if (connection == nullptr || window.screen() == nullptr) {
        return window.position();
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const auto cookie = xcb_translate_coordinates(connection, static_cast<xcb_window_t>(window.winId()),
                                                  screen->root, 0, 0);
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(connection, cookie, nullptr);
    if (reply == nullptr) {
        return window.position();
    }
    const QPoint place(reply->dst_x, reply->dst_y);
    std::free(reply);
    return place;
}

void QtWindow::followParent() {
    const auto parent = std::dynamic_pointer_cast<QtWindow>(parent_.lock());
    if (!parent || !parent->window_ || !window_) {
        return;
    }
    const QPoint now = placeOnScreen(*parent->window_);
    const QPoint delta = now - parentPosition_;
    parentPosition_ = now;
    if (!delta.isNull()) {
        window_->setPosition(window_->position() + delta);
    }
}

void QtWindow::removeFromParent() {
    disconnect(parentMoveX_);
    disconnect(parentMoveY_);
    disconnect(parentHidden_);
    parent_.reset();
    if (window_) {
        window_->setTransientParent(nullptr);
    }
}

// ---- Alert ----

namespace {

class QtAlert final : public ShellAlert {
public:
    explicit QtAlert(QQuickWindow* window) : window_(window) {}
    void makeKeyAndOrderFront() override {
        if (window_) {
            window_->show();
            window_->raise();
            window_->requestActivate();
        }
    }

private:
    QPointer<QQuickWindow> window_;
};

} // namespace

// ---- Application ----

QtShellApplication::QtShellApplication(QQmlEngine& engine, std::shared_ptr<MainQueue> mainQueue,
                                             std::vector<std::string> arguments)
    : engine_(engine), mainQueue_(std::move(mainQueue)), arguments_(std::move(arguments)) {}

QtShellApplication::~QtShellApplication() = default;

bool QtShellApplication::isPresenceWindow(const QWindow* window) {
    return window->property(presenceWindowProperty).toBool();
}

std::shared_ptr<QtWindow> QtShellApplication::port(QQuickWindow* window) {
    if (const auto found = ports_.find(window); found != ports_.end()) {
        return found->second;
    }
    auto made = std::make_shared<QtWindow>(window, false);
    ports_.emplace(window, made);
    connect(window, &QObject::destroyed, this, [this, window] { ports_.erase(window); });
    return made;
}

std::vector<std::shared_ptr<ShellWindow>> QtShellApplication::windows() const {
    std::vector<std::shared_ptr<ShellWindow>> list;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick == nullptr || isPresenceWindow(quick)) {
            continue;
        }
        list.push_back(const_cast<QtShellApplication*>(this)->port(quick));
    }
    return list;
}

std::shared_ptr<ShellWindow> QtShellApplication::keyWindow() const {
    auto* quick = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow());
    if (quick == nullptr || isPresenceWindow(quick)) {
        return nullptr;
    }
    return const_cast<QtShellApplication*>(this)->port(quick);
}

void QtWindow::announceBlocked() {
    if (window_ != nullptr && window_->contentItem() != nullptr) {
        window_->contentItem()->setProperty("accessibleBlocked", sheets_ > 0);
    }
}

bool QtShellApplication::isActive() const {
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

QQuickWindow* QtShellApplication::createWindow(const QString& file, const QVariantMap& properties) {
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Quandrel/Views/") + file));
    QObject* object = component.createWithInitialProperties(properties);
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (window == nullptr) {
        qWarning("%s: %s", qPrintable(file), qPrintable(component.errorString()));
        delete object;
        return nullptr;
    }
    return window;
}

std::shared_ptr<ShellWindow>
QtShellApplication::makeStartupSplashWindow(std::shared_ptr<StartupSplashPresentation> presentation) {
    auto* bridge = new StartupSplashBridge(std::move(presentation));
    QQuickWindow* window = createWindow(QStringLiteral("StartupSplashWindow.qml"),
                                        {{"presentation", QVariant::fromValue(bridge)}});
    if (window == nullptr) {
        delete bridge;
        return nullptr;
    }
    bridge->setParent(window);
    return port(window);
}

std::shared_ptr<ShellWindow> QtShellApplication::makeSettingsWindow(const std::string&,
                                                                          ShellContent content) {
    auto* bridge = static_cast<QObject*>(content.get());
    QQuickWindow* window =
        createWindow(QStringLiteral("SettingsWindow.qml"), {{"content", QVariant::fromValue(bridge)}});
    if (window == nullptr) {
        return nullptr;
    }
    auto made = std::make_shared<QtWindow>(window, true);
    ports_.emplace(window, made);
    // The content lives as long as its window.
    connect(window, &QObject::destroyed, this, [this, window, content] { ports_.erase(window); });
    return made;
}

std::shared_ptr<ShellAlert>
QtShellApplication::runAlert(const ShellAlertContent& content,
                                const std::shared_ptr<ShellWindow>& sheetHost,
                                std::function<void()> completion) {
    const auto host = std::dynamic_pointer_cast<QtWindow>(sheetHost);
    QQuickWindow* window = createWindow(QStringLiteral("AlertWindow.qml"),
                                        {{"messageText", QString::fromStdString(content.messageText)},
                                         {"informativeText", QString::fromStdString(content.informativeText)},
                                         {"buttonTitle", QString::fromStdString(content.buttonTitle)},
                                         {"critical", content.critical},
                                         {"asSheet", host != nullptr}});
    if (window == nullptr) {
        if (completion) {
            completion();
        }
        return nullptr;
    }
    if (host && host->quickWindow()) {
        window->setTransientParent(host->quickWindow());
        window->setModality(Qt::WindowModal);
        host->attachSheet();
    } else {
        window->setModality(Qt::ApplicationModal);
    }
    std::weak_ptr<QtWindow> weakHost = host;
    connect(window, SIGNAL(dismissed()), window, SLOT(deleteLater()));
    auto done = std::make_shared<std::function<void()>>(std::move(completion));
    connect(window, &QObject::destroyed, this, [weakHost, done] {
        if (const auto h = weakHost.lock()) {
            h->detachSheet();
        }
        if (*done) {
            (*done)();
        }
    });
    auto alert = std::make_shared<QtAlert>(window);
    alert->makeKeyAndOrderFront();
    return alert;
}

void QtShellApplication::quit() {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace quandrel
