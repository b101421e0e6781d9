#include "App/Views/SignaturePad/QtSignaturePadRegionSelector.hpp"

#include "Platform/DesktopWindows/DesktopWindows.hpp"
#include "Core/Generated/TessalyTokens.hpp"
#include "App/Text/Strings.hpp"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdlib>

namespace quandrel {

namespace {

// What covered the monitor needs a moment to redraw once our windows are gone.
constexpr int settleMilliseconds = 150;

QColor green() {
    return QColor::fromRgb(QRgb(TessalyTokens::success.light));
}

QFont font(int pixelSize, QFont::Weight weight) {
    QFont f = QGuiApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

platform::Point point(const QMouseEvent* event) {
    return {event->position().x(), event->position().y()};
}

} // namespace

SignaturePadRegionPanel::SignaturePadRegionPanel(QScreen* screen,
                                                           const SignaturePadSelectorScreen& target,
                                                           std::shared_ptr<SignaturePadRegionSelectorView> view)
    : target_(target), view_(std::move(view)) {
    setObjectName(QStringLiteral("signaturePad.selector.panel"));
    // Kept by no window manager: above everything on its monitor, and given the
    // keyboard directly.
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint);
    setScreen(screen);
    setGeometry(int(target.frame.origin.x), int(target.frame.origin.y), int(target.frame.size.width),
                int(target.frame.size.height));
    setCursor(Qt::CrossCursor);
}

void SignaturePadRegionPanel::setStill(QImage still) {
    still_ = std::move(still);
    update();
}

void SignaturePadRegionPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, size(), still_, view_->selection());
}

void SignaturePadRegionPanel::paint(QPainter& painter, QSize size, const QImage& still,
                                         const std::optional<platform::Rect>& selection) {
    const QRectF bounds(0, 0, size.width(), size.height());
    if (still.isNull()) {
        painter.fillRect(bounds, Qt::black);
    } else {
        painter.drawImage(bounds, still);
    }
    QRectF selected;
    if (selection) {
        selected = QRectF(selection->origin.x, selection->origin.y, selection->size.width, selection->size.height);
    }
    // The dimming leaves the selection clear.
    QPainterPath dim;
    dim.addRect(bounds);
    if (selection) {
        QPainterPath inside;
        inside.addRect(selected);
        dim = dim.subtracted(inside);
    }
    painter.fillPath(dim, QColor::fromRgbF(0, 0, 0, 0.32f));

    if (!selection) {
        const QFont instructionFont = font(18, QFont::DemiBold);
        const QString text = QString::fromStdString(Strings::signaturePadSelectorInstruction());
        const QFontMetricsF metrics(instructionFont);
        const auto rect = SignaturePadRegionSelectorView::instructionRect(
            {bounds.width(), bounds.height()}, {metrics.horizontalAdvance(text), metrics.height()});
        painter.setFont(instructionFont);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height),
                         Qt::AlignLeft | Qt::AlignBottom, text);
        return;
    }
    painter.setPen(QPen(green(), 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(selected);
    const QFont labelFont = font(13, QFont::Bold);
    const QString label = QString::fromStdString(Strings::signaturePadSelectorRegion());
    const QFontMetricsF metrics(labelFont);
    const auto rect = SignaturePadRegionSelectorView::labelRect(
        *selection, {metrics.horizontalAdvance(label), metrics.height()});
    painter.setFont(labelFont);
    painter.drawText(QRectF(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height),
                     Qt::AlignLeft | Qt::AlignBottom, label);
}

void SignaturePadRegionPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        view_->press(point(event));
        update();
    }
}

void SignaturePadRegionPanel::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        view_->drag(point(event));
        update();
    }
}

void SignaturePadRegionPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // The view may report and the selector remove this panel: keep the view.
    const auto view = view_;
    view->drag(point(event));
    view->release();
    update();
}

void SignaturePadRegionPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        const auto view = view_;
        view->cancel();
    }
}

QtSignaturePadRegionSelectorPort::QtSignaturePadRegionSelectorPort() {
    settle_.setSingleShot(true);
    settle_.setInterval(settleMilliseconds);
    connect(&settle_, &QTimer::timeout, this, &QtSignaturePadRegionSelectorPort::grabAndShow);
}

QtSignaturePadRegionSelectorPort::~QtSignaturePadRegionSelectorPort() {
    removePanels();
}

std::vector<SignaturePadRegionSelectorPort::OwnWindow>
QtSignaturePadRegionSelectorPort::visibleApplicationWindows() {
    std::vector<OwnWindow> result;
    known_.clear();
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || qobject_cast<SignaturePadRegionPanel*>(window) != nullptr) {
            continue;
        }
        const auto type = window->type();
        if (type == Qt::Popup || type == Qt::ToolTip) {
            continue; // menus and tips close by themselves
        }
        known_.emplace_back(window);
        result.push_back({reinterpret_cast<WindowID>(window), window->title().toStdString()});
    }
    return result;
}

namespace {
QWindow* resolve(const std::vector<QPointer<QWindow>>& known, SignaturePadRegionSelectorPort::WindowID id) {
    for (const auto& window : known) {
        if (window && reinterpret_cast<SignaturePadRegionSelectorPort::WindowID>(window.data()) == id) {
            return window;
        }
    }
    return nullptr;
}
} // namespace

void QtSignaturePadRegionSelectorPort::hideWindow(WindowID id) {
    if (QWindow* window = resolve(known_, id)) {
        window->hide();
    }
}

void QtSignaturePadRegionSelectorPort::showWindow(WindowID id) {
    if (QWindow* window = resolve(known_, id)) {
        window->show();
    }
}

void QtSignaturePadRegionSelectorPort::activateWindow(WindowID id) {
    if (QWindow* window = resolve(known_, id)) {
        window->raise();
        window->requestActivate();
    }
}

bool QtSignaturePadRegionSelectorPort::makePanel(const SignaturePadSelectorScreen& target,
                                                    std::shared_ptr<SignaturePadRegionSelectorView> view) {
    QScreen* screen = nullptr;
    for (QScreen* candidate : QGuiApplication::screens()) {
        const QRect g = candidate->geometry();
        if (g.x() == int(target.frame.origin.x) && g.y() == int(target.frame.origin.y)) {
            screen = candidate;
        }
    }
    if (screen == nullptr || target.frame.size.width < 1 || target.frame.size.height < 1) {
        return false;
    }
    panels_.emplace_back(new SignaturePadRegionPanel(screen, target, std::move(view)));
    return true;
}

void QtSignaturePadRegionSelectorPort::showPanels() {
    settle_.start();
}

void QtSignaturePadRegionSelectorPort::grabAndShow() {
    SignaturePadRegionPanel* last = nullptr;
    for (const auto& panel : panels_) {
        if (!panel) {
            continue;
        }
        if (QScreen* screen = panel->screen()) {
            panel->setStill(screen->grabWindow(0).toImage());
        }
        panel->show();
        panel->raise();
        last = panel;
    }
    if (last != nullptr) {
        last->requestActivate();
    }
}

void QtSignaturePadRegionSelectorPort::removePanels() {
    settle_.stop();
    // A panel may be inside its own event handler: it goes once that returns.
    for (const auto& panel : panels_) {
        if (panel) {
            panel->hide();
            panel->deleteLater();
        }
    }
    panels_.clear();
}

std::optional<std::vector<platform::WindowListEntry>> QtSignaturePadRegionSelectorPort::onScreenWindows() {
    return platform::x11WindowSystem()->onScreenWindows();
}

std::int32_t QtSignaturePadRegionSelectorPort::ownProcessIdentifier() {
    return std::int32_t(::getpid());
}

std::vector<SignaturePadSelectorScreen> QtSignaturePadRegionSelectorPort::targetScreens() {
    std::vector<SignaturePadSelectorScreen> result;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool connected = connection != nullptr && xcb_connection_has_error(connection) == 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        SignaturePadSelectorScreen target;
        target.frame = {{double(g.x()), double(g.y())}, {double(g.width()), double(g.height())}};
        const QByteArray name = screen->name().toUtf8();
        if (connected && !name.isEmpty()) {
            // The monitor's name atom; a name the server does not know has none.
            auto* reply = xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, 1, std::uint16_t(name.size()), name.constData()), nullptr);
            if (reply != nullptr && reply->atom != XCB_ATOM_NONE) {
                target.displayID = reply->atom;
            }
            std::free(reply);
        }
        result.push_back(target);
    }
    if (connection != nullptr) {
        xcb_disconnect(connection);
    }
    return result;
}

} // namespace quandrel
