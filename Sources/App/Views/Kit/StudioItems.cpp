#include "App/Views/Kit/StudioItems.hpp"

#include "App/Presentation/Kit/QRPresenterComponents.hpp"
#include "App/Presentation/Kit/StudioDrawings.hpp"
#include "App/Presentation/Kit/StudioMotion.hpp"
#include "App/Presentation/Kit/StudioPanels.hpp"
#include "App/Presentation/Kit/StudioTaskCard.hpp"
#include "App/Presentation/Kit/TitlebarChrome.hpp"
#include "App/Views/Kit/TessalyGlyph.hpp"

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
// ("commercial": CommercialStyle, "tokens": TessalyTokens) at `opacity`.
QVariantMap styleColor(const char* source, std::string_view name, double opacity) {
    return {{QStringLiteral("source"), QString::fromLatin1(source)},
            {QStringLiteral("name"), text(name)},
            {QStringLiteral("opacity"), opacity}};
}

QVariantMap commercialColor(const StyleColor& color) {
    for (const auto& named : CommercialStyle::colors) {
        if (named.color == color) {
            return styleColor("commercial", named.name, 1);
        }
    }
    // The system colours are drawn with tokens.
    if (color.color == SystemColor::secondaryLabel.color) {
        return styleColor("tokens", "muted", color.opacity);
    }
    if (color.color == SystemColor::red.color) {
        return styleColor("tokens", "danger", color.opacity);
    }
    if (color.color == CommercialStyle::accent.color) {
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

QRStepNodeStyle stepStyle(const QString& style) {
    return style == QLatin1String("current") ? QRStepNodeStyle::current : QRStepNodeStyle::upcoming;
}

QVariantList curve(double x1, double y1, double x2, double y2) {
    return {x1, y1, x2, y2, 1.0, 1.0};
}

} // namespace

StudioDrawing::StudioDrawing(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setFlag(ItemHasContents, true);
}

void StudioDrawing::setDrawing(const QString& drawing) {
    if (drawing == drawing_) {
        return;
    }
    drawing_ = drawing;
    if (drawing == QLatin1String("blueprint")) {
        setImplicitSize(StudioBlueprint::width, StudioBlueprint::height);
    } else if (drawing == QLatin1String("devices")) {
        setImplicitSize(StudioDevices::width, StudioDevices::height);
    }
    emit changed();
    update();
}

void StudioDrawing::setGlyph(const QString& glyph) {
    if (glyph == glyph_) {
        return;
    }
    glyph_ = glyph;
    emit changed();
    update();
}

void StudioDrawing::setColor(const QColor& color) {
    if (color == color_) {
        return;
    }
    color_ = color;
    emit changed();
    update();
}

void StudioDrawing::setLineWidth(qreal width) {
    if (width == lineWidth_) {
        return;
    }
    lineWidth_ = width;
    emit changed();
    update();
}

void StudioDrawing::paint(QPainter* painter) {
    ++paints_;
    painter->setRenderHint(QPainter::Antialiasing, true);
    const double w = width(), h = height();
    auto stroke = [&](const TessalyPath& path) {
        QPen pen(color_, lineWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        painter->strokePath(toPainterPath(path, false), pen);
    };
    if (drawing_ == QLatin1String("icon")) {
        const auto glyph = parseStudioHomeGlyph(glyph_.toStdString()).value_or(StudioHomeGlyph::share);
        stroke(StudioHomeIcon{glyph}.path(w, h));
        return;
    }
    if (drawing_ == QLatin1String("chevron")) {
        stroke(StudioChevron::path(w, h));
        return;
    }
    if (drawing_ == QLatin1String("viewfinderCorner")) {
        QPen pen(color_, lineWidth_, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter->strokePath(toPainterPath(QRViewfinderCorner::path({0, 0, w, h}), false), pen);
        return;
    }
    std::vector<StudioPaintStep> steps;
    if (drawing_ == QLatin1String("blueprint")) {
        painter->setClipRect(QRectF(0, 0, StudioBlueprint::width, StudioBlueprint::height));
        steps = StudioBlueprint::steps();
    } else if (drawing_ == QLatin1String("devices")) {
        steps = StudioDevices::steps();
    }
    for (const auto& step : steps) {
        const QRectF rect(step.rect.x, step.rect.y, step.rect.width, step.rect.height);
        const QColor color = qcolor(step.color, step.opacity);
        QPainterPath path;
        if (step.kind == StudioPaintStep::Kind::fillEllipse) {
            path.addEllipse(rect);
        } else {
            path.addRoundedRect(rect, step.cornerRadius, step.cornerRadius);
        }
        if (step.kind == StudioPaintStep::Kind::strokeRect) {
            painter->strokePath(path, QPen(color, step.lineWidth));
        } else {
            painter->fillPath(path, color);
        }
    }
}

void StudioTaskLayoutItem::updatePolish() {
    std::vector<LayoutChild> children;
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
                                    return LayoutSize{};
                                }
                                guarded->setWidth(width);
                                return LayoutSize{width, guarded->implicitHeight()};
                            }});
    }
    const StudioTaskLayout layout{gap()};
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

QVariantList StudioKit::easeInOutCurve() {
    return curve(0.42, 0, 0.58, 1);
}

QVariantList StudioKit::slideCurve() {
    return curve(0.215, 0.61, 0.355, 1);
}

QVariantList StudioKit::backdropStops() {
    QVariantList stops;
    for (const auto& stop : StudioBackdrop::stops) {
        stops << QVariantMap{{QStringLiteral("location"), stop.location},
                             {QStringLiteral("color"), qcolor(StudioBackdrop::bandColor, stop.opacity)}};
    }
    return stops;
}

QVariantMap StudioKit::titlebar() {
    namespace T = TitlebarChrome;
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

QVariantMap StudioKit::taskCardLook(const QString& symbol, const QVariant& identifier, bool hovered,
                                       bool reduceMotion) {
    const StudioTaskCard card{symbol.toStdString(), {}, {}, {}, optionalText(identifier)};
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

QVariantMap StudioKit::backdrop(bool animate, bool reduceMotion, bool increasedContrast) {
    const StudioBackdrop backdrop{animate, reduceMotion, increasedContrast};
    return {{QStringLiteral("motionAllowed"), backdrop.motionAllowed()},
            {QStringLiteral("showsBand"), backdrop.showsBand()},
            {QStringLiteral("driftDuration"), StudioBackdrop::driftDuration * 1000},
            {QStringLiteral("offset"), StudioBackdrop::driftOffset}};
}

QSizeF StudioKit::backdropGradientSize(double width, double height) {
    const auto size = StudioBackdrop::gradientSize(width, height);
    return {size.width, size.height};
}

double StudioKit::backdropDriftOffset(double seconds) {
    return StudioBackdrop::driftOffsetAt(seconds);
}

int StudioKit::backdropStepMilliseconds() {
    return static_cast<int>(std::lround(StudioBackdrop::driftStepSeconds * 1000));
}

namespace {
std::atomic<bool> softwareRasterizer{false};
} // namespace

bool StudioKit::continuousMotion() {
    return !softwareRasterizer.load() && QQuickWindow::graphicsApi() != QSGRendererInterface::Software &&
           QQuickWindow::sceneGraphBackend() != QLatin1String("software");
}

void StudioKit::setSoftwareRasterizer(bool software) {
    softwareRasterizer = software;
}

QVariantMap StudioKit::pulse(bool active, bool reduceMotion) {
    const StudioPulse pulse{active, reduceMotion};
    return {{QStringLiteral("showsOverlays"), pulse.showsOverlays()},
            {QStringLiteral("glowOn"), pulse.glowOpacity(true)},
            {QStringLiteral("glowOff"), pulse.glowOpacity(false)},
            {QStringLiteral("breathes"), pulse.breathAnimation().has_value()},
            {QStringLiteral("duration"), StudioPulse{true, false}.breathAnimation()->duration * 1000}};
}

QVariantMap StudioKit::entrance(int index, bool hidden) {
    const StudioEntrance entrance{index, hidden};
    return {{QStringLiteral("opacity"), entrance.opacity()},
            {QStringLiteral("offsetY"), entrance.offsetY()},
            {QStringLiteral("delay"), entrance.delay() * 1000},
            {QStringLiteral("fadeDuration"), entrance.fade().duration * 1000},
            {QStringLiteral("slideDuration"), entrance.slide().duration * 1000}};
}

double StudioKit::clockTime() {
    return PresenterAnimationClock::referenceSeconds(std::chrono::system_clock::now());
}

bool StudioKit::clockRunning(bool switchedOn, bool visible) {
    return PresenterAnimationClock::running(switchedOn, visible);
}

double StudioKit::dotOpacity(double t, bool breathes, bool visible) {
    return StatusPillDot::opacity(t, breathes, visible);
}

QVariantMap StudioKit::ring(double t, bool pulses, bool visible) {
    const auto ring = QRStepRing::at(t, pulses, visible);
    return {{QStringLiteral("scale"), ring.scale}, {QStringLiteral("opacity"), ring.opacity}};
}

QVariantMap StudioKit::stepNode(const QString& style, bool pulses) {
    const QRStepNode node{stepStyle(style), pulses};
    const bool current = node.style == QRStepNodeStyle::current;
    return {{QStringLiteral("hasRing"), node.hasRing()},
            {QStringLiteral("ringSwitch"), node.hasRing() && pulses},
            {QStringLiteral("disc"), current ? QStringLiteral("accent") : QStringLiteral("soft")},
            {QStringLiteral("outline"), node.outlineColor() ? QStringLiteral("line") : QString()},
            {QStringLiteral("symbolColor"), current ? QStringLiteral("white") : QStringLiteral("muted")}};
}

QVariantMap StudioKit::stepRow(const QString& style, bool isLast) {
    const QRStepRow row{stepStyle(style), isLast};
    return {{QStringLiteral("showsConnector"), row.showsConnector()},
            {QStringLiteral("titleSize"), row.titleSize()},
            {QStringLiteral("topPadding"), row.topPadding()},
            {QStringLiteral("bottomPadding"), row.bottomPadding()}};
}

QVariantMap StudioKit::panelMark(const QString& mark) {
    for (const auto candidate : StudioPanelMarks::allCases) {
        if (text(toString(candidate)) == mark) {
            const auto drawn = look(candidate);
            return {{QStringLiteral("symbol"), text(drawn.symbol)},
                    {QStringLiteral("pointSize"), drawn.pointSize},
                    {QStringLiteral("color"), commercialColor(drawn.color)}};
        }
    }
    return {};
}

QStringList StudioKit::panelMarks() {
    QStringList names;
    for (const auto mark : StudioPanelMarks::allCases) {
        names << text(toString(mark));
    }
    return names;
}

QVariantMap StudioKit::panelRow(bool highlighted) {
    const StudioPanelRow row{highlighted};
    return {{QStringLiteral("band"), highlighted ? QStringLiteral("accentSoft") : QString()},
            {QStringLiteral("weight"), row.weight()}};
}

QVariantMap StudioKit::homeTaskRowLook(bool hovered) {
    const auto look = HomeTaskRow::look(hovered);
    return {{QStringLiteral("background"), commercialColor(look.background)},
            {QStringLiteral("border"), commercialColor(look.border)},
            {QStringLiteral("chevron"), commercialColor(look.chevron)},
            {QStringLiteral("chevronOffset"), look.chevronOffset},
            {QStringLiteral("duration"), look.animationDuration * 1000}};
}

QString StudioKit::homeTaskRowIdentifier(const QVariant& identifier) {
    return QString::fromStdString(
        optionalText(identifier).value_or(std::string(HomeTaskRow::defaultIdentifier)));
}

bool StudioKit::startSystemMoveWhilePressed(QQuickWindow* window) {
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

void StudioKit::setImmersiveTitlebar(bool immersive, QQuickWindow* window) {
    if (window == nullptr) {
        return;
    }
    const auto state = TitlebarChromeState{immersive};
    // The visual tree: items declared in a window are not QObject children of its content item.
    std::vector<QQuickItem*> pending{window->contentItem()};
    while (!pending.empty()) {
        auto* item = pending.back();
        pending.pop_back();
        const auto name = item->objectName();
        if (name == text(TitlebarChrome::overlayIdentifier)) {
            item->setVisible(state.showsBand());
        } else if (name == text(TitlebarChrome::dividerIdentifier)) {
            item->setVisible(state.showsDivider());
        }
        const auto children = item->childItems();
        pending.insert(pending.end(), children.begin(), children.end());
    }
}

} // namespace quandrel
