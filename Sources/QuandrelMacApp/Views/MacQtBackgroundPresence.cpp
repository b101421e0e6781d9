#include "QuandrelMacApp/Views/MacQtBackgroundPresence.hpp"

#include "Platform/SystemLog/SystemLog.hpp"
#include "QuandrelMacApp/Presentation/Background/MacBackgroundPopoverViews.hpp"
#include "QuandrelMacApp/Presentation/Kit/GeneratedWorkspaceIcons.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/Views/AppIcon/MacAppIconPainter.hpp"
#include "QuandrelMacApp/Bridge/MacCameraPurposePickerValue.hpp"
#include "QuandrelMacApp/Views/Kit/TessalyKitPalettes.hpp"
#include "QuandrelMacApp/Views/MacQtShellApplication.hpp"

#include <QAbstractNativeEventFilter>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVariantAnimation>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace quandrel {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// The token's name, for QML to resolve in the window's appearance.
QString tokenName(const MacStyleColor& color) {
    for (const auto& named : TessalyTokens::colors) {
        if (named.color == color.color) {
            return QString::fromLatin1(named.name.data(), static_cast<qsizetype>(named.name.size()));
        }
    }
    return QStringLiteral("accent");
}

QString keyName(MacBackgroundButtonKey key) {
    switch (key) {
    case MacBackgroundButtonKey::defaultAction:
        return QStringLiteral("default");
    case MacBackgroundButtonKey::cancelAction:
        return QStringLiteral("cancel");
    case MacBackgroundButtonKey::none:
        break;
    }
    return QStringLiteral("none");
}

QString actionName(MacBackgroundButtonAction action) {
    switch (action) {
    case MacBackgroundButtonAction::allow:
        return QStringLiteral("allow");
    case MacBackgroundButtonAction::deny:
        return QStringLiteral("deny");
    case MacBackgroundButtonAction::dismiss:
        return QStringLiteral("dismiss");
    case MacBackgroundButtonAction::openMainWindow:
        return QStringLiteral("openMainWindow");
    }
    return {};
}

QVariantMap buttonValues(const MacBackgroundButton& button) {
    return {{"label", text(button.label)},
            {"role", QString::fromLatin1(toString(button.style.role).data())},
            {"minimumHeight", button.style.minimumHeight},
            {"fillsWidth", button.style.fillsWidth},
            {"identifier", text(button.identifier)},
            {"key", keyName(button.key)},
            {"action", actionName(button.action)}};
}

QVariantList buttonList(const std::vector<MacBackgroundButton>& buttons) {
    QVariantList list;
    for (const auto& button : buttons) {
        list << buttonValues(button);
    }
    return list;
}

QVariantMap approvalValues(const MacBackgroundApprovalPresentation& approval) {
    const auto content = backgroundApprovalContent(approval);
    QVariantList facts;
    for (const auto& fact : content.facts) {
        facts << QVariantMap{{"label", text(fact.label)}, {"value", text(fact.value)}};
    }
    return {{"kind", QString::fromLatin1(toString(approval.kind).data())},
            {"symbol", text(content.symbol)},
            {"eyebrow", text(content.eyebrow)},
            {"title", text(content.title)},
            {"detail", text(content.detail)},
            {"facts", facts},
            {"hasCode", content.pairingCode.has_value()},
            {"challenge", content.pairingCode ? text(content.pairingCode->challenge) : QString()},
            {"showsCameraPurposePicker", content.showsCameraPurposePicker},
            {"popoverBodyMaximumHeight", content.popoverBodyMaximumHeight.value_or(0)},
            {"cardBodyMaximumHeight", content.cardBodyMaximumHeight.value_or(0)},
            {"allow", buttonValues(content.allow)},
            {"deny", buttonValues(content.deny)}};
}

QVariantMap noticeValues(const MacBackgroundInformationalStatus& status) {
    const auto content = backgroundInformationalContent(status);
    return {{"kind", QString::fromLatin1(toString(status.kind).data())},
            {"popoverSymbol", text(content.popoverSymbol)},
            {"cardSymbol", text(content.cardSymbol)},
            {"cardEyebrow", text(content.cardEyebrow)},
            {"title", text(content.title)},
            {"detail", text(content.detail)},
            {"iconTint", tokenName(content.iconTint)},
            {"iconFill", tokenName(content.iconFill)},
            {"popoverButtons", buttonList(content.popoverButtons)},
            {"cardButtons", buttonList(content.cardButtons)}};
}

// The application's icon with the tray state's glyph in a badge of the state's
// tint at its lower right: the tray shows which application it is and its state.
QIcon trayIcon(const std::string& symbol, const MacStyleColor& tint) {
    QIcon icon;
    const auto rgba = tint.resolve(std::nullopt);
    const QColor colour = QColor::fromRgbF(static_cast<float>(rgba.red), static_cast<float>(rgba.green),
                                           static_cast<float>(rgba.blue));
    for (const int side : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        paintMacAppIcon(painter, side);
        const double badge = side * 0.6;
        const QRectF badgeRect(side - badge, side - badge, badge, badge);
        painter.setPen(QPen(Qt::white, std::max(1.0, side / 24.0)));
        painter.setBrush(colour);
        painter.drawEllipse(badgeRect.adjusted(0.5, 0.5, -0.5, -0.5));
        const double glyph = badge * 0.62;
        if (const auto drawing = MacSymbolGlyphs::drawing(symbol, glyph, 600)) {
            QPainterPath path;
            path.setFillRule(drawing->evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
            for (const auto& element : drawing->path) {
                const auto& v = element.values;
                switch (element.kind) {
                case TessalyPathElement::Kind::move:
                    path.moveTo(v[0], v[1]);
                    break;
                case TessalyPathElement::Kind::line:
                    path.lineTo(v[0], v[1]);
                    break;
                case TessalyPathElement::Kind::curve:
                    path.cubicTo(v[0], v[1], v[2], v[3], v[4], v[5]);
                    break;
                case TessalyPathElement::Kind::close:
                    path.closeSubpath();
                    break;
                case TessalyPathElement::Kind::ellipse:
                    path.addEllipse(QRectF(v[0], v[1], v[2], v[3]));
                    break;
                }
            }
            painter.translate(badgeRect.center() - QPointF(glyph / 2, glyph / 2));
            if (drawing->filled) {
                painter.fillPath(path, Qt::white);
            } else {
                painter.strokePath(path, QPen(Qt::white, drawing->lineWidth * 1.2, Qt::SolidLine, Qt::RoundCap,
                                              Qt::RoundJoin));
            }
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (reply == nullptr) {
        return XCB_ATOM_NONE;
    }
    const auto atom = reply->atom;
    std::free(reply);
    return atom;
}

xcb_connection_t* x11Connection() {
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        return x11->connection();
    }
    return nullptr;
}

// Every desktop: _NET_WM_DESKTOP 0xFFFFFFFF before mapping, and sticky.
void joinEveryDesktop(QWindow& window) {
    auto* connection = x11Connection();
    if (connection == nullptr) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window.winId());
    const std::uint32_t all = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, internAtom(connection, "_NET_WM_DESKTOP"),
                        XCB_ATOM_CARDINAL, 32, 1, &all);
    xcb_flush(connection);
}

// The X screen the application draws on: the number after the display's dot, 0 without one.
int x11ScreenNumber() {
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
    if (dot < 0) {
        return 0;
    }
    bool ok = false;
    const int number = display.mid(dot + 1).toInt(&ok);
    return ok && number >= 0 ? number : 0;
}

// True while a compositing manager draws the screen (it owns _NET_WM_CM_S<screen>): only
// then does a see-through part of a window show what lies under it.
bool screenIsComposited() {
    auto* connection = x11Connection();
    if (connection == nullptr) {
        return true;
    }
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(x11ScreenNumber());
    const xcb_atom_t selection = internAtom(connection, name.constData());
    if (selection == XCB_ATOM_NONE) {
        return false;
    }
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = reply != nullptr && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

bool hasShapeExtension(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection, &xcb_shape_id);
    return shape != nullptr && shape->present;
}

xcb_rectangle_t x11Rectangle(const QRect& rect) {
    return {static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
            static_cast<std::uint16_t>(std::max(0, rect.width())),
            static_cast<std::uint16_t>(std::max(0, rect.height()))};
}

// A rectangle of the window's coordinates in the server's pixels.
QRect inServerPixels(const QWindow& window, const QRect& area) {
    const qreal ratio = window.devicePixelRatio();
    return QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio).toAlignedRect();
}

// Clicks land only inside `area` (window coordinates); elsewhere they reach what lies below.
void takeClicksOnlyIn(QWindow& window, const QRect& area) {
    auto* connection = x11Connection();
    if (connection == nullptr || !hasShapeExtension(connection)) {
        return;
    }
    const xcb_rectangle_t rectangle = x11Rectangle(inServerPixels(window, area));
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                         static_cast<xcb_window_t>(window.winId()), 0, 0, 1, &rectangle);
    xcb_flush(connection);
}

// The window shows only the card's rounded rectangle `area` (window coordinates), or all of
// itself without one. Set before the window is first mapped and before each change of its
// geometry, so the server never shows a part of the window beside the card.
void showOnlyIn(QWindow& window, const std::optional<QRect>& area) {
    auto* connection = x11Connection();
    if (connection == nullptr || !hasShapeExtension(connection)) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window.winId());
    if (!area) {
        xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0, XCB_NONE);
        xcb_flush(connection);
        return;
    }
    const qreal radius = 16 * window.devicePixelRatio(); // the card's surface (MacBackgroundPresenceCard.qml)
    QPainterPath outline;
    outline.addRoundedRect(QRectF(inServerPixels(window, *area)), radius, radius);
    const QRegion region(outline.toFillPolygon().toPolygon());
    std::vector<xcb_rectangle_t> rectangles;
    for (const QRect& part : region) {
        rectangles.push_back(x11Rectangle(part));
    }
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, id,
                         0, 0, static_cast<std::uint32_t>(rectangles.size()), rectangles.data());
    xcb_flush(connection);
}

// How far the card's shadow reaches past it: its blur of 26 twice over on every side,
// moved 8 down (MacBackgroundPresenceCard.qml). With a compositor the window reaches as far;
// only the card takes clicks, and as the window manager frames no panel, no frame takes them either.
constexpr QMargins cardShadowReach(52, 44, 52, 60);

// Calls `changed` when the window manager switches the current desktop.
class CurrentDesktopWatcher final : public QAbstractNativeEventFilter {
public:
    explicit CurrentDesktopWatcher(std::function<void()> changed) : changed_(std::move(changed)) {
        if (auto* connection = x11Connection()) {
            atom_ = internAtom(connection, "_NET_CURRENT_DESKTOP");
            // Qt already listens to the root window's properties; make sure.
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
            const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(connection);
        }
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (atom_ == XCB_ATOM_NONE || type != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
            reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == atom_) {
            QTimer::singleShot(0, [changed = changed_] { changed(); });
        }
        return false;
    }

private:
    std::function<void()> changed_;
    xcb_atom_t atom_ = XCB_ATOM_NONE;
};

MacShellRect toRect(const QRect& rect) {
    return {static_cast<double>(rect.x()), static_cast<double>(rect.y()), static_cast<double>(rect.width()),
            static_cast<double>(rect.height())};
}

QRect toQRect(const MacShellRect& rect) {
    return {static_cast<int>(std::lround(rect.x)), static_cast<int>(std::lround(rect.y)),
            static_cast<int>(std::lround(rect.width)), static_cast<int>(std::lround(rect.height))};
}

} // namespace

QVariantMap backgroundPresenceValues(const MacBackgroundPresentationSnapshot& presentation) {
    const auto look = menuBarStateLook(presentation);
    QVariantMap values;
    values["statusItemState"] = QString::fromLatin1(toString(presentation.statusItemState).data());
    values["state"] = QVariantMap{{"symbol", text(look.symbol)},
                                  {"tint", tokenName(look.tint)},
                                  {"title", text(look.title)},
                                  {"detail", text(look.detail)},
                                  {"caption", text(look.headerCaption)},
                                  {"toolTip", text(look.toolTip)},
                                  {"filesLocation", text(look.filesLocation)}};
    switch (MacMenuBarPopover::middle(presentation)) {
    case MacMenuBarPopover::Middle::approval:
        values["middle"] = QStringLiteral("approval");
        break;
    case MacMenuBarPopover::Middle::informational:
        values["middle"] = QStringLiteral("informational");
        break;
    case MacMenuBarPopover::Middle::state:
        values["middle"] = QStringLiteral("state");
        break;
    }
    values["preferredHeight"] = MacMenuBarPopover::preferredHeight(presentation);
    values["approval"] = presentation.approval ? approvalValues(*presentation.approval) : QVariantMap{};
    values["cameraPurpose"] = cameraPurposePickerValue(backgroundCameraPurposePicker(presentation));
    values["notice"] =
        presentation.informationalStatus ? noticeValues(*presentation.informationalStatus) : QVariantMap{};
    values["showsApprovalCard"] = MacBackgroundApprovalCard::content(presentation).has_value();
    values["showsInformationalCard"] = MacBackgroundInformationalCard::content(presentation).has_value();
    values["texts"] = QVariantMap{{"open", text(MacStrings::menuBarOpen())},
                                  {"settings", text(MacStrings::commonSettings())},
                                  {"quit", text(MacStrings::menuBarQuit())}};
    return values;
}

// ---- Bridge ----

MacBackgroundViewBridge::MacBackgroundViewBridge(Actions actions, bool inPopover, QObject* parent)
    : QObject(parent), actions_(std::move(actions)), inPopover_(inPopover) {}

void MacBackgroundViewBridge::setPresentation(const MacBackgroundPresentationSnapshot& presentation,
                                              MacMenuBarPopoverActions popoverActions) {
    snapshot_ = presentation;
    popoverActions_ = std::move(popoverActions);
    values_ = backgroundPresenceValues(presentation);
    emit changed();
}

void MacBackgroundViewBridge::clear() {
    snapshot_.reset();
    popoverActions_ = {};
    values_.clear();
    emit changed();
}

void MacBackgroundViewBridge::act(const QString& action) {
    if (!snapshot_) {
        return;
    }
    // Copies: an action may replace the snapshot.
    const auto snapshot = *snapshot_;
    const auto popover = popoverActions_;
    const auto run = [](const std::function<void()>& body) {
        if (body) {
            body();
        }
    };
    if ((action == QLatin1String("allow") || action == QLatin1String("deny")) && snapshot.approval) {
        if (actions_.decide) {
            actions_.decide(*snapshot.approval, action == QLatin1String("allow"));
        }
    } else if (action == QLatin1String("dismiss") && snapshot.informationalStatus) {
        if (actions_.dismiss) {
            actions_.dismiss(snapshot.informationalStatus->id());
        }
    } else if (action == QLatin1String("openMainWindow")) {
        run(inPopover_ ? popover.openMainWindow : actions_.postOpenMainWindow);
    } else if (action == QLatin1String("open")) {
        run(popover.openMainWindow);
    } else if (action == QLatin1String("settings")) {
        run(popover.openSettings);
    } else if (action == QLatin1String("quit")) {
        run(popover.quit);
    }
}

void MacBackgroundViewBridge::choosePurpose(bool direct) {
    if (snapshot_ && snapshot_->approval && snapshot_->approval->kind == MacBackgroundApprovalKind::camera &&
        actions_.chooseCameraPurpose) {
        actions_.chooseCameraPurpose(direct);
    }
}

// ---- Tray icon ----

MacQtStatusItem::MacQtStatusItem(QObject* parent) : QObject(parent) {
    icon_ = new QSystemTrayIcon(this);
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // The icon appears once a tray host starts; until then a second start of
        // the application brings the main window back.
        platform::SystemLog("com.vornik.tessaly", "presence")
            .notice("no tray host is running; the tray icon waits for one");
    }
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if ((reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) && toggle_) {
            toggle_();
        }
    });
}

MacQtStatusItem::~MacQtStatusItem() = default;

void MacQtStatusItem::setImage(const std::string& symbol, const std::string&) {
    MacStyleColor tint{TessalyTokens::accent};
    for (const auto state : MacBackgroundStatusItemStates::allCases) {
        if (const auto look = menuBarStateLook(state); look.symbol == symbol) {
            tint = look.tint;
        }
    }
    icon_->setIcon(trayIcon(symbol, tint));
    icon_->show();
}

void MacQtStatusItem::setToolTip(const std::string& toolTip) {
    icon_->setToolTip(text(toolTip));
}

void MacQtStatusItem::showNotice(const std::string& text) {
    if (icon_ && icon_->isVisible()) {
        icon_->showMessage(QString::fromStdString(MacStrings::appName()), QString::fromStdString(text),
                           QSystemTrayIcon::Information, 8000);
    }
}

QRect MacQtStatusItem::geometry() const {
    return icon_ ? icon_->geometry() : QRect();
}

namespace {

// A presence window's QML fitting height, when it changes, calls `owner`'s refit().
void connectRefit(QQuickWindow& window, QObject& owner) {
    const int signal = window.metaObject()->indexOfSignal("fittingHeightChanged()");
    const int slot = owner.metaObject()->indexOfSlot("refit()");
    if (signal >= 0 && slot >= 0) {
        QMetaObject::connect(&window, signal, &owner, slot);
    }
}

} // namespace

// ---- Popover ----

MacQtPopover::MacQtPopover(MacQtShellApplication& application, MacBackgroundViewBridge::Actions actions,
                           std::shared_ptr<MacQtStatusItem> statusItem)
    : statusItem_(std::move(statusItem)) {
    bridge_ = new MacBackgroundViewBridge(std::move(actions), true, this);
    window_ = application.createWindow(QStringLiteral("MacMenuBarPopoverWindow.qml"),
                                       {{"bridge", QVariant::fromValue<QObject*>(bridge_)}});
    if (window_) {
        window_->setProperty(MacQtShellApplication::presenceWindowProperty, true);
        window_->installEventFilter(this);
        connectRefit(*window_, *this);
        connect(window_, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible) {
                closed();
            }
        });
    }
}

MacQtPopover::~MacQtPopover() {
    // The filter goes first: the window's own teardown sends it events.
    if (QQuickWindow* window = window_.data()) {
        window->removeEventFilter(this);
        window_ = nullptr;
        delete window;
    }
}

bool MacQtPopover::isShown() const {
    return shown_;
}

void MacQtPopover::setContent(const MacBackgroundPresentationSnapshot& presentation, double height,
                              MacMenuBarPopoverActions actions) {
    height_ = height;
    bridge_->setPresentation(presentation, std::move(actions));
    if (window_ && shown_) {
        place();
    }
}

void MacQtPopover::clearContent() {
    bridge_->clear();
}

void MacQtPopover::refit() {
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

void MacQtPopover::place() {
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

void MacQtPopover::show() {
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

void MacQtPopover::performClose() {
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
void MacQtPopover::closed() {
    if (!shown_) {
        return;
    }
    shown_ = false;
    finishClose();
}

void MacQtPopover::finishClose() {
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

const QVariantAnimation* MacQtPopover::fade() const {
    return fade_.data();
}

void MacQtPopover::startFade(double toOpacity, double seconds, std::function<void()> finished) {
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

void MacQtPopover::stopFade() {
    if (QVariantAnimation* fade = fade_.data()) {
        fade_ = nullptr;
        fade->disconnect(this);
        fade->stop();
        delete fade;
    }
}

bool MacQtPopover::eventFilter(QObject* watched, QEvent* event) {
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

// ---- Panels ----

MacQtBackgroundPanel::MacQtBackgroundPanel(MacQtShellApplication& application,
                                           MacBackgroundViewBridge::Actions actions, bool approval) {
    bridge_ = new MacBackgroundViewBridge(std::move(actions), false, this);
    window_ = application.createWindow(
        QStringLiteral("MacBackgroundPanel.qml"),
        {{"bridge", QVariant::fromValue<QObject*>(bridge_)},
         {"kind", approval ? QStringLiteral("approval") : QStringLiteral("informational")}});
    if (window_) {
        window_->setProperty(MacQtShellApplication::presenceWindowProperty, true);
        window_->installEventFilter(this);
        connectRefit(*window_, *this);
        // Out of the window manager's hands: its frame around the shadow's room takes the
        // clicks meant for what lies there (the tray icon beside the card) unless it follows
        // the window's input shape, which openbox's frame stops doing once the panel has been
        // hidden and shown again. Unmanaged, the panel stays above the
        // managed windows on every desktop, and it takes the keyboard itself when clicked
        // (the input focus set directly), never by appearing under someone who is typing.
        window_->setFlags(window_->flags() | Qt::BypassWindowManagerHint);
        window_->setProperty("_q_showWithoutActivating", true);
        window_->create();
        joinEveryDesktop(*window_);
    }
}

MacQtBackgroundPanel::~MacQtBackgroundPanel() {
    // The filter goes first: the window's own teardown sends it events.
    if (QQuickWindow* window = window_.data()) {
        window->removeEventFilter(this);
        window_ = nullptr;
        delete window;
    }
}

bool MacQtBackgroundPanel::isVisible() const {
    return window_ && window_->isVisible();
}

void MacQtBackgroundPanel::setFrame(const MacShellRect& frame) {
    if (!window_) {
        return;
    }
    // A move that has taken its last step is no longer running, although it is deleted only later.
    if (animation_ && animation_->state() == QAbstractAnimation::Running && animatedFrame_) {
        // A refit during the fade-in: the running move aims at the new frame and takes its size now.
        animatedFrame_ = toQRect(frame);
        placeCard(QRect(cardGeometry().topLeft(), animatedFrame_->size()));
        return;
    }
    placeCard(toQRect(frame));
}

MacShellRect MacQtBackgroundPanel::frame() const {
    return window_ ? toRect(cardGeometry()) : MacShellRect{};
}

QRect MacQtBackgroundPanel::cardGeometry() const {
    const QRectF inset = window_->property("cardRect").toRectF();
    if (!inset.isValid()) {
        return window_->geometry();
    }
    return QRect(window_->position() + inset.topLeft().toPoint(), inset.size().toSize());
}

void MacQtBackgroundPanel::placeCard(const QRect& card) {
    // Only a compositor blends the shadow's room over what lies beneath; without one that
    // room would be a picture taken before the panel showed, standing over a window that
    // may change beneath it. There the window is the card alone, cut to its corners.
    const bool composited = screenIsComposited();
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
    showOnlyIn(*window_, composited ? std::nullopt : std::optional<QRect>(inset));
    window_->setGeometry(outer);
    takeClicksOnlyIn(*window_, inset);
}

void MacQtBackgroundPanel::setAlphaValue(double alpha) {
    if (window_) {
        window_->setOpacity(alpha);
    }
}

double MacQtBackgroundPanel::alphaValue() const {
    return window_ ? window_->opacity() : 1.0;
}

void MacQtBackgroundPanel::orderFrontRegardless() {
    if (!window_) {
        return;
    }
    if (!window_->isVisible()) {
        joinEveryDesktop(*window_);
    }
    window_->show();
    window_->raise();
}

void MacQtBackgroundPanel::orderOut() {
    if (window_) {
        window_->hide();
    }
}

void MacQtBackgroundPanel::animate(double seconds, bool easeOut, std::optional<double> alpha,
                                   std::optional<MacShellRect> frame, std::function<void()> completion) {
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
        animatedFrame_ = toQRect(*frame);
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

void MacQtBackgroundPanel::setContent(const MacBackgroundPresentationSnapshot& presentation) {
    bridge_->setPresentation(presentation);
    hasContent_ = true;
}

void MacQtBackgroundPanel::refit() {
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

std::optional<double> MacQtBackgroundPanel::fittingHeight() const {
    if (!window_ || !hasContent_) {
        return std::nullopt;
    }
    const double height = window_->property("fittingHeight").toDouble();
    return height > 0 ? std::optional<double>(height) : std::nullopt;
}

bool MacQtBackgroundPanel::eventFilter(QObject* watched, QEvent* event) {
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

// ---- Desktop ----

std::vector<MacShellScreen> MacQtPresenceEnvironment::screens() const {
    std::vector<MacShellScreen> result;
    for (const QScreen* screen : QGuiApplication::screens()) {
        result.push_back({toRect(screen->geometry()), toRect(screen->availableGeometry())});
    }
    return result;
}

std::optional<std::size_t> MacQtPresenceEnvironment::primaryScreen() const {
    const auto screens = QGuiApplication::screens();
    const auto index = screens.indexOf(QGuiApplication::primaryScreen());
    return index < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(index));
}

std::optional<std::pair<double, double>> MacQtPresenceEnvironment::pointerLocation() const {
    const QPoint point = QCursor::pos();
    return std::pair<double, double>(point.x(), point.y());
}

bool MacQtPresenceEnvironment::reduceMotion() const {
    if (reduceMotionOverride) {
        return *reduceMotionOverride;
    }
    return TessalyDesktop::instance()->reduceMotion();
}

void MacQtPresenceEnvironment::beep() {
    if (auto* connection = x11Connection()) {
        xcb_bell(connection, 0);
        xcb_flush(connection);
    }
}

// ---- The whole ----

std::shared_ptr<MacQtBackgroundPresence>
MacQtBackgroundPresence::make(MacQtShellApplication& application, MacBackgroundViewBridge::Actions actions) {
    auto presence = std::make_shared<MacQtBackgroundPresence>();
    presence->statusItem = std::make_shared<MacQtStatusItem>();
    presence->popover = std::make_shared<MacQtPopover>(application, actions, presence->statusItem);
    presence->approvalPanel = std::make_shared<MacQtBackgroundPanel>(application, actions, true);
    presence->informationalPanel = std::make_shared<MacQtBackgroundPanel>(application, actions, false);
    presence->environment = std::make_shared<MacQtPresenceEnvironment>(
        [popover = std::weak_ptr<MacQtPopover>(presence->popover)] {
            if (const auto shown = popover.lock(); shown && shown->window()) {
                shown->window()->requestActivate();
            }
        });
    presence->popover->setReduceMotion([environment = std::weak_ptr<MacQtPresenceEnvironment>(
                                            presence->environment)] {
        const auto desktop = environment.lock();
        return desktop && desktop->reduceMotion();
    });
    return presence;
}

MacBackgroundPresenceController::Ports
MacQtBackgroundPresence::ports(platform::SerialExecutor& mainQueue) const {
    return {statusItem, popover, approvalPanel, informationalPanel, environment, &mainQueue};
}

void MacQtBackgroundPresence::watch(const std::shared_ptr<MacBackgroundPresenceController>& controller,
                                    QQuickWindow* mainWindow,
                                    std::shared_ptr<MacShellWindow> mainWindowPort) {
    const std::weak_ptr<MacBackgroundPresenceController> weak = controller;
    const auto changed = [weak] {
        if (const auto self = weak.lock()) {
            self->screenEnvironmentChanged();
        }
    };
    const auto watchScreen = [changed](QScreen* screen) {
        QObject::connect(screen, &QScreen::availableGeometryChanged, screen, changed);
        QObject::connect(screen, &QScreen::geometryChanged, screen, changed);
    };
    for (QScreen* screen : QGuiApplication::screens()) {
        watchScreen(screen);
    }
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, qGuiApp,
                     [changed, watchScreen](QScreen* screen) {
                         watchScreen(screen);
                         changed();
                     });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, qGuiApp, changed);
    if (mainWindow != nullptr) {
        QObject::connect(mainWindow, &QWindow::screenChanged, mainWindow,
                         [weak, port = std::weak_ptr<MacShellWindow>(mainWindowPort)] {
                             if (const auto self = weak.lock()) {
                                 self->screenEnvironmentChanged(port.lock());
                             }
                         });
    }
    // A card whose height settles after it is shown is placed again.
    for (const auto& panel : {approvalPanel, informationalPanel}) {
        panel->setFittingHeightChanged([weak] {
            if (const auto self = weak.lock()) {
                self->refresh(true);
            }
        });
    }
    // Kept for the process's life, like the controller.
    static CurrentDesktopWatcher* desktopWatcher = nullptr;
    if (desktopWatcher == nullptr) {
        desktopWatcher = new CurrentDesktopWatcher([weak] {
            if (const auto self = weak.lock()) {
                self->activeSpaceChanged();
            }
        });
        qGuiApp->installNativeEventFilter(desktopWatcher);
    }
}

bool MacQtBackgroundPresence::ownsWindow(const QWindow* window) const {
    return window != nullptr && ((approvalPanel && window == approvalPanel->window()) ||
                                 (informationalPanel && window == informationalPanel->window()));
}

} // namespace quandrel
