#include "App/Views/StatusItem.hpp"

#include "Platform/SystemLog/SystemLog.hpp"
#include "App/Presentation/Background/BackgroundPopoverViews.hpp"
#include "App/Presentation/Kit/GeneratedWorkspaceIcons.hpp"
#include "App/Text/Strings.hpp"
#include "App/Views/AppIcon/AppIconPainter.hpp"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <algorithm>
#include <optional>

namespace quandrel {

namespace {

// The application's icon with the tray state's glyph in a badge of the state's
// tint at its lower right: the tray shows which application it is and its state.
QIcon trayIcon(const std::string& symbol, const StyleColor& tint) {
    QIcon icon;
    const auto rgba = tint.resolve(std::nullopt);
    const QColor colour = QColor::fromRgbF(static_cast<float>(rgba.red), static_cast<float>(rgba.green),
                                           static_cast<float>(rgba.blue));
    for (const int side : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        paintAppIcon(painter, side);
        const double badge = side * 0.6;
        const QRectF badgeRect(side - badge, side - badge, badge, badge);
        painter.setPen(QPen(Qt::white, std::max(1.0, side / 24.0)));
        painter.setBrush(colour);
        painter.drawEllipse(badgeRect.adjusted(0.5, 0.5, -0.5, -0.5));
        const double glyph = badge * 0.62;
        if (const auto drawing = SymbolGlyphs::drawing(symbol, glyph, 600)) {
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

} // namespace

StatusItem::StatusItem(QObject* parent) : QObject(parent) {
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

StatusItem::~StatusItem() = default;

void StatusItem::setImage(const std::string& symbol, const std::string&) {
    StyleColor tint{TessalyTokens::accent};
    for (const auto state : BackgroundStatusItemStates::allCases) {
        if (const auto look = menuBarStateLook(state); look.symbol == symbol) {
            tint = look.tint;
        }
    }
    icon_->setIcon(trayIcon(symbol, tint));
    icon_->show();
}

void StatusItem::setToolTip(const std::string& toolTip) {
    icon_->setToolTip(QString::fromStdString(toolTip));
}

void StatusItem::showNotice(const std::string& text) {
    if (icon_ && icon_->isVisible()) {
        icon_->showMessage(QString::fromStdString(Strings::appName()), QString::fromStdString(text),
                           QSystemTrayIcon::Information, 8000);
    }
}

QRect StatusItem::geometry() const {
    return icon_ ? icon_->geometry() : QRect();
}

} // namespace quandrel
