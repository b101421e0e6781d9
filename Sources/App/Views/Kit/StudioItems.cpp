#include "QuandrelMacApp/Views/Kit/MacStudioItems.hpp"

#include "QuandrelMacApp/Presentation/Kit/MacQRPresenterComponents.hpp"
#include "QuandrelMacApp/Presentation/Kit/MacStudioDrawings.hpp"
#include "QuandrelMacApp/Presentation/Kit/MacStudioMotion.hpp"
#include "QuandrelMacApp/Presentation/Kit/MacStudioPanels.hpp"
#include "QuandrelMacApp/Presentation/Kit/MacStudioTaskCard.hpp"
#include "QuandrelMacApp/Presentation/Kit/MacTitlebarChrome.hpp"
#include "QuandrelMacApp/Views/Kit/TessalyGlyph.hpp"

#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <QQuickWindow>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace quandrel {

namespace {

QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

QColor qcolor(const TessalyColor& color, double opacity) {
    const auto rgba = color.resolve(TessalyAppearance::light);
    return QColor::fromRgbF(float(rgba.red), float(rgba.green), float(rgba.blue),
                            float(rgba.opacity * opacity));
}

// A palette colour as the QML reads it: `name` of the attached `source`
// ("commercial": MacCommercialStyle, "tokens": TessalyTokens) at `opacity`.
QVariantMap styleColor(const char* source, std::string_view name, double opacity) {
    return {{QStringLiteral("source"), QString::fromLatin1(source)},
            {QStringLiteral("name"), text(name)},
            {QStringLiteral("opacity"), opacity}};
}

QVariantMap commercialColor(const MacStyleColor& color) {
    for (const auto& named : MacCommercialStyle::colors) {
        if (named.color == color) {
            return styleColor("commercial", named.name, 1);
        }
    }
    // The system colours are drawn with tokens.
    if (color.color == MacSystemColor::secondaryLabel.color) {
        return styleColor("tokens", "muted", color.opacity);
    }
    if (color.color == MacSystemColor::red.color) {
        return styleColor("tokens", "danger", color.opacity);
    }
    if (color.color == MacCommercialStyle::accent.color) {
        return styleColor("tokens", "accent", color.opacity);
    }
    return styleColor("tokens", "ink", color.opacity);
}

std::optional<std::string> optionalText(const QVariant& value) {
    if (!value.isValid() || value.isNull() || value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString().toStdString();
}

MacQRStepNodeStyle stepStyle(const QString& style) {
    return style == QLatin1String("current") ? MacQRStepNodeStyle::current : MacQRStepNodeStyle::upcoming;
}

QVariantList curve(double x1, double y1, double x2, double y2) {
    return {x1, y1, x2, y2, 1.0, 1.0};
}

} // namespace

MacStudioDrawing::MacStudioDrawing(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setFlag(ItemHasContents, true);
}

void MacStudioDrawing::setDrawing(const QString& drawing) {
    if (drawing == drawing_) {
        return;
    }
    drawing_ = drawing;
    if (drawing == QLatin1String("blueprint")) {
        setImplicitSize(MacStudioBlueprint::width, MacStudioBlueprint::height);
    } else if (drawing == QLatin1String("devices")) {
        setImplicitSize(MacStudioDevices::width, MacStudioDevices::height);
    }
    emit changed();
    update();
}

void MacStudioDrawing::setGlyph(const QString& glyph) {
    if (glyph == glyph_) {
        return;
    }
    glyph_ = glyph;
    emit changed();
    update();
}

void MacStudioDrawing::setColor(const QColor& color) {
    if (color == color_) {
        return;
    }
    color_ = color;
    emit changed();
    update();
}

void MacStudioDrawing::setLineWidth(qreal width) {
    if (width == lineWidth_) {
        return;
    }
    lineWidth_ = width;
    emit changed();
    update();
}

void MacStudioDrawing::paint(QPainter* painter) {
    ++paints_;
    painter->setRenderHint(QPainter::Antialiasing, true);
    const double w = width(), h = height();
    auto stroke = [&](const TessalyPath& path) {
        QPen pen(color_, lineWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        painter->strokePath(toPainterPath(path, false), pen);
    };
    if (drawing_ == QLatin1String("icon")) {
        const auto glyph = parseMacStudioHomeGlyph(glyph_.toStdString()).value_or(MacStudioHomeGlyph::share);
        stroke(MacStudioHomeIcon{glyph}.path(w, h));
        return;
    }
    if (drawing_ == QLatin1String("chevron")) {
        stroke(MacStudioChevron::path(w, h));
        return;
    }
    if (drawing_ == QLatin1String("viewfinderCorner")) {
        QPen pen(color_, lineWidth_, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter->strokePath(toPainterPath(MacQRViewfinderCorner::path({0, 0, w, h}), false), pen);
        return;
    }
    std::vector<MacStudioPaintStep> steps;
    if (drawing_ == QLatin1String("blueprint")) {
        painter->setClipRect(QRectF(0, 0, MacStudioBlueprint::width, MacStudioBlueprint::height));
        steps = MacStudioBlueprint::steps();
    } else if (drawing_ == QLatin1String("devices")) {
        steps = MacStudioDevices::steps();
    }
    for (const auto& step : steps) {
        const QRectF rect(step.rect.x, step.rect.y, step.rect.width, step.rect.height);
        const QColor color = qcolor(step.color, step.opacity);
        QPainterPath path;
        if (step.kind == MacStudioPaintStep::Kind::fillEllipse) {
            path.addEllipse(rect);
        } else {
            path.addRoundedRect(rect, step.cornerRadius, step.cornerRadius);
        }
        if (step.kind == MacStudioPaintStep::Kind::strokeRect) {
            painter->strokePath(path, QPen(color, step.lineWidth));
        } else {
            painter->fillPath(path, color);
        }
    }
}

void MacStudioTaskLayoutItem::updatePolish() {
    std::vector<MacLayoutChild> children;
    std::vector<QQuickItem*> items;
    for (auto* child : childItems()) {
        if (!child->isVisible()) {
            continue;
        }
        items.push_back(child);
        QPointer<QQuickItem> guarded(child);
        // A card's height follows its width (wrapping text): measured there.
        children.push_back({{child->implicitWidth(), child->implicitHeight()}, [guarded](double width) {
                                if (guarded == nullptr) {
                                    return MacLayoutSize{};
                                }
                                guarded->setWidth(width);
                                return MacLayoutSize{width, guarded->implicitHeight()};
                            }});
    }
    const MacStudioTaskLayout layout{gap()};
    const auto size = layout.sizeThatFits(proposedWidth(), children);
    setImplicitSize(size.width, size.height);
    const double boundsWidth = widthValid() ? width() : size.width;
    const double boundsHeight = height() > 0 ? height() : size.height;
    const auto placed = layout.place(boundsWidth, boundsHeight, children);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        items[i]->setPosition({placed[i].point.x, placed[i].point.y});
        items[i]->setSize({placed[i].size.width, placed[i].size.height});
    }
    if (layout.stacked(boundsWidth) != stacked_) {
        stacked_ = !stacked_;
        emit stackedChanged();
    }
}

QVariantList MacStudioKit::easeInOutCurve() {
    return curve(0.42, 0, 0.58, 1);
}

QVariantList MacStudioKit::slideCurve() {
    return curve(0.215, 0.61, 0.355, 1);
}

QVariantList MacStudioKit::backdropStops() {
    QVariantList stops;
    for (const auto& stop : MacStudioBackdrop::stops) {
        stops << QVariantMap{{QStringLiteral("location"), stop.location},
                             {QStringLiteral("color"), qcolor(MacStudioBackdrop::bandColor, stop.opacity)}};
    }
    return stops;
}

QVariantMap MacStudioKit::titlebar() {
    namespace T = MacTitlebarChrome;
    return {{QStringLiteral("bandHeight"), T::bandHeight},
            {QStringLiteral("brandLeading"), T::brandLeading},
            {QStringLiteral("brandTop"), T::brandTop},
            {QStringLiteral("brandWidth"), T::brandWidth},
            {QStringLiteral("brandHeight"), T::brandHeight},
            {QStringLiteral("trailingInset"), T::trailingInset},
            {QStringLiteral("trailingTop"), T::trailingTop},
            {QStringLiteral("trailingWidth"), T::trailingWidth},
            {QStringLiteral("trailingHeight"), T::trailingHeight},
            {QStringLiteral("trailingSpacing"), T::trailingSpacing},
            {QStringLiteral("dividerOpacity"), T::dividerOpacity},
            {QStringLiteral("productName"), text(T::productName)},
            {QStringLiteral("overlay"), text(T::overlayIdentifier)},
            {QStringLiteral("divider"), text(T::dividerIdentifier)},
            {QStringLiteral("brand"), text(T::brandIdentifier)},
            {QStringLiteral("trailing"), text(T::trailingIdentifier)}};
}

QVariantMap MacStudioKit::taskCardLook(const QString& symbol, const QVariant& identifier, bool hovered,
                                       bool reduceMotion) {
    const MacStudioTaskCard card{symbol.toStdString(), {}, {}, {}, optionalText(identifier)};
    const auto look = card.look(hovered, reduceMotion);
    return {
        {QStringLiteral("hero"), look.hero},
        {QStringLiteral("glyph"), text(toString(card.glyph()))},
        {QStringLiteral("identifier"), QString::fromStdString(card.accessibilityIdentifier())},
        {QStringLiteral("rise"), look.rise},
        {QStringLiteral("chevronOffset"), look.chevronOffset},
        {QStringLiteral("watermarkOpacity"), look.watermarkOpacity},
        {QStringLiteral("minimumHeight"), look.minimumHeight},
        {QStringLiteral("hoverDuration"), look.hoverAnimation ? look.hoverAnimation->duration * 1000 : 0.0}};
}

QVariantMap MacStudioKit::backdrop(bool animate, bool reduceMotion, bool increasedContrast) {
    const MacStudioBackdrop backdrop{animate, reduceMotion, increasedContrast};
    return {{QStringLiteral("motionAllowed"), backdrop.motionAllowed()},
            {QStringLiteral("showsBand"), backdrop.showsBand()},
            {QStringLiteral("driftDuration"), MacStudioBackdrop::driftDuration * 1000},
            {QStringLiteral("offset"), MacStudioBackdrop::driftOffset}};
}

QSizeF MacStudioKit::backdropGradientSize(double width, double height) {
    const auto size = MacStudioBackdrop::gradientSize(width, height);
    return {size.width, size.height};
}

double MacStudioKit::backdropDriftOffset(double seconds) {
    return MacStudioBackdrop::driftOffsetAt(seconds);
}

int MacStudioKit::backdropStepMilliseconds() {
    return static_cast<int>(std::lround(MacStudioBackdrop::driftStepSeconds * 1000));
}

namespace {
std::atomic<bool> softwareRasterizer{false};
} // namespace

bool MacStudioKit::continuousMotion() {
    return !softwareRasterizer.load() && QQuickWindow::graphicsApi() != QSGRendererInterface::Software &&
           QQuickWindow::sceneGraphBackend() != QLatin1String("software");
}

void MacStudioKit::setSoftwareRasterizer(bool software) {
    softwareRasterizer = software;
}

QVariantMap MacStudioKit::pulse(bool active, bool reduceMotion) {
    const MacStudioPulse pulse{active, reduceMotion};
    return {{QStringLiteral("showsOverlays"), pulse.showsOverlays()},
            {QStringLiteral("glowOn"), pulse.glowOpacity(true)},
            {QStringLiteral("glowOff"), pulse.glowOpacity(false)},
            {QStringLiteral("breathes"), pulse.breathAnimation().has_value()},
            {QStringLiteral("duration"), MacStudioPulse{true, false}.breathAnimation()->duration * 1000}};
}

QVariantMap MacStudioKit::entrance(int index, bool hidden) {
    const MacStudioEntrance entrance{index, hidden};
    return {{QStringLiteral("opacity"), entrance.opacity()},
            {QStringLiteral("offsetY"), entrance.offsetY()},
            {QStringLiteral("delay"), entrance.delay() * 1000},
            {QStringLiteral("fadeDuration"), entrance.fade().duration * 1000},
            {QStringLiteral("slideDuration"), entrance.slide().duration * 1000}};
}

double MacStudioKit::clockTime() {
    return PresenterAnimationClock::referenceSeconds(std::chrono::system_clock::now());
}

bool MacStudioKit::clockRunning(bool switchedOn, bool visible) {
    return PresenterAnimationClock::running(switchedOn, visible);
}

double MacStudioKit::dotOpacity(double t, bool breathes, bool visible) {
    return MacStatusPillDot::opacity(t, breathes, visible);
}

QVariantMap MacStudioKit::ring(double t, bool pulses, bool visible) {
    const auto ring = MacQRStepRing::at(t, pulses, visible);
    return {{QStringLiteral("scale"), ring.scale}, {QStringLiteral("opacity"), ring.opacity}};
}

QVariantMap MacStudioKit::stepNode(const QString& style, bool pulses) {
    const MacQRStepNode node{stepStyle(style), pulses};
    const bool current = node.style == MacQRStepNodeStyle::current;
    return {{QStringLiteral("hasRing"), node.hasRing()},
            {QStringLiteral("ringSwitch"), node.hasRing() && pulses},
            {QStringLiteral("disc"), current ? QStringLiteral("accent") : QStringLiteral("soft")},
            {QStringLiteral("outline"), node.outlineColor() ? QStringLiteral("line") : QString()},
            {QStringLiteral("symbolColor"), current ? QStringLiteral("white") : QStringLiteral("muted")}};
}

QVariantMap MacStudioKit::stepRow(const QString& style, bool isLast) {
    const MacQRStepRow row{stepStyle(style), isLast};
    return {{QStringLiteral("showsConnector"), row.showsConnector()},
            {QStringLiteral("titleSize"), row.titleSize()},
            {QStringLiteral("topPadding"), row.topPadding()},
            {QStringLiteral("bottomPadding"), row.bottomPadding()}};
}

QVariantMap MacStudioKit::panelMark(const QString& mark) {
    for (const auto candidate : MacStudioPanelMarks::allCases) {
        if (text(toString(candidate)) == mark) {
            const auto drawn = look(candidate);
            return {{QStringLiteral("symbol"), text(drawn.symbol)},
                    {QStringLiteral("pointSize"), drawn.pointSize},
                    {QStringLiteral("color"), commercialColor(drawn.color)}};
        }
    }
    return {};
}

QStringList MacStudioKit::panelMarks() {
    QStringList names;
    for (const auto mark : MacStudioPanelMarks::allCases) {
        names << text(toString(mark));
    }
    return names;
}

QVariantMap MacStudioKit::panelRow(bool highlighted) {
    const MacStudioPanelRow row{highlighted};
    return {{QStringLiteral("band"), highlighted ? QStringLiteral("accentSoft") : QString()},
            {QStringLiteral("weight"), row.weight()}};
}

QVariantMap MacStudioKit::homeTaskRowLook(bool hovered) {
    const auto look = HomeTaskRow::look(hovered);
    return {{QStringLiteral("background"), commercialColor(look.background)},
            {QStringLiteral("border"), commercialColor(look.border)},
            {QStringLiteral("chevron"), commercialColor(look.chevron)},
            {QStringLiteral("chevronOffset"), look.chevronOffset},
            {QStringLiteral("duration"), look.animationDuration * 1000}};
}

QString MacStudioKit::homeTaskRowIdentifier(const QVariant& identifier) {
    return QString::fromStdString(
        optionalText(identifier).value_or(std::string(HomeTaskRow::defaultIdentifier)));
}

bool MacStudioKit::startSystemMoveWhilePressed(QQuickWindow* window) {
    if (window == nullptr) {
        return false;
    }
    // The offscreen platform answers as X11 without a connection.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (auto* connection = x11 != nullptr ? x11->connection() : nullptr) {
        const auto cookie = xcb_query_pointer(connection, static_cast<xcb_window_t>(window->winId()));
        xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(connection, cookie, nullptr);
        const bool held = reply != nullptr && (reply->mask & XCB_BUTTON_MASK_1) != 0;
        std::free(reply);
        if (!held) {
            return false;
        }
    }
    return window->startSystemMove();
}

void MacStudioKit::setImmersiveTitlebar(bool immersive, QQuickWindow* window) {
    if (window == nullptr) {
        return;
    }
    const auto state = MacTitlebarChromeState{immersive};
    // The visual tree: items declared in a window are not QObject children of its content item.
    std::vector<QQuickItem*> pending{window->contentItem()};
    while (!pending.empty()) {
        auto* item = pending.back();
        pending.pop_back();
        const auto name = item->objectName();
        if (name == text(MacTitlebarChrome::overlayIdentifier)) {
            item->setVisible(state.showsBand());
        } else if (name == text(MacTitlebarChrome::dividerIdentifier)) {
            item->setVisible(state.showsDivider());
        }
        const auto children = item->childItems();
        pending.insert(pending.end(), children.begin(), children.end());
    }
}

} // namespace quandrel
