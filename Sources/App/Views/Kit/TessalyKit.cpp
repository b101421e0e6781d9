#include "App/Views/Kit/TessalyKit.hpp"

#include "App/Presentation/Kit/GeneratedWorkspaceIcons.hpp"
#include "App/Presentation/Kit/ButtonStyles.hpp"
#include "App/Presentation/Kit/CardLayouts.hpp"
#include "App/Presentation/Kit/CardPieces.hpp"
#include "App/Presentation/Kit/KeyboardAnswers.hpp"
#include "App/Presentation/Kit/StudioStyle.hpp"
#include "App/Text/Strings.hpp"
#include "App/Views/Kit/TessalyFonts.hpp"
#include "App/Views/Kit/TessalyGlyph.hpp"
#include "App/Views/Kit/TessalyKeyboard.hpp"

#include "App/Views/Kit/TessalyKitPalettes.hpp"
#include <algorithm>
#include <cmath>

namespace quandrel {
namespace {

QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

TessalyAppearance appearanceOf(bool dark) {
    return dark ? TessalyAppearance::dark : TessalyAppearance::light;
}

QColor resolved(const StyleColor& color, bool dark, double brightness = 0) {
    return toQColor(tessalyBrightened(color.resolve(appearanceOf(dark)), brightness));
}

int milliseconds(const std::optional<EaseOut>& ease) {
    return ease ? static_cast<int>(ease->duration * 1000 + 0.5) : 0;
}

} // namespace

QVariantList TessalyKit::easeOutCurve() {
    return {EaseOut::x1, EaseOut::y1, EaseOut::x2, EaseOut::y2, 1.0, 1.0};
}

QStringList TessalyKit::iconNames() {
    QStringList names;
    for (const auto name : TessalyWorkspaceIconNames::allCases) {
        names << text(toString(name));
    }
    return names;
}

QStringList TessalyKit::symbolNames() {
    QStringList names;
    for (const auto& glyph : SymbolGlyphs::table) {
        names << text(glyph.name);
    }
    return names;
}

QStringList TessalyKit::buttonRoles() {
    QStringList roles;
    for (const auto role : TessalyButtonStyle::allRoles) {
        roles << text(toString(role));
    }
    return roles;
}

QString TessalyKit::appName() {
    return QString::fromStdString(Strings::appName());
}

QVariantMap TessalyKit::buttonLook(const QString& role, double minimumHeight, bool fillsWidth, bool enabled,
                                   bool pressed, bool dark) {
    const auto parsed = parseTessalyButtonStyleRole(role.toStdString());
    if (!parsed) {
        qWarning("TessalyButton: unknown role \"%s\"; drawn as primary", qPrintable(role));
    }
    const TessalyButtonStyle style{parsed.value_or(TessalyButtonStyle::Role::primary), minimumHeight,
                                   fillsWidth, 600};
    const auto look = style.look(enabled, pressed);
    return {{"fill", resolved(look.fill, dark, look.brightness)},
            {"text", resolved(look.text, dark, look.brightness)},
            {"border", resolved(look.border, dark, look.brightness)},
            {"horizontalPadding", look.horizontalPadding},
            {"verticalPadding", look.verticalPadding},
            {"labelKeepsIdealHeight", look.labelKeepsIdealHeight},
            {"opacity", look.opacity},
            {"cornerRadius", look.cornerRadius},
            {"borderWidth", look.borderWidth}};
}

QVariantMap TessalyKit::studioCardLook(bool primary, bool hovered, bool pressed, bool enabled,
                                       bool reduceMotion) {
    const auto look = StudioCardButtonStyle{primary, hovered}.look(pressed, enabled, reduceMotion);
    return {{"fill", toQColor(look.fill.resolve(std::nullopt))},
            {"border", resolved(look.border, false)},
            {"opacity", look.opacity},
            {"cornerRadius", look.cornerRadius},
            {"borderWidth", look.borderWidth},
            {"hoverDuration", milliseconds(look.hoverAnimation)}};
}

QVariantMap TessalyKit::firstFrameReveal(bool active, bool reduceMotion) {
    const FirstFrameReveal reveal{active, reduceMotion};
    return {{"opacity", reveal.opacity()}, {"duration", milliseconds(reveal.animation())}};
}

QStringList TessalyKit::pairingDigits(const QString& challenge) {
    QStringList digits;
    for (const auto& digit : CardPairingCode{challenge.toStdString(), 0}.digits()) {
        digits << QString::fromStdString(digit);
    }
    return digits;
}

QString TessalyKit::pairingCodeLabel(const QString& challenge) {
    return QString::fromStdString(CardPairingCode{challenge.toStdString(), 0}.accessibilityLabel());
}

QVariantMap TessalyKit::headerTile(double tileSize) {
    const CardHeaderTile tile{tileSize};
    return {{"symbolSize", tile.symbolSize()}, {"cornerRadius", tile.cornerRadius()}};
}

bool TessalyKit::factDividerAbove(int row) {
    return row > 0 && CardFacts::dividerAbove(static_cast<std::size_t>(row));
}

QVariantMap TessalyKit::choiceCardLook(const QString& title, const QVariant& detail, bool selected,
                                       const QVariant& identifier, bool dark) {
    const auto optionalText = [](const QVariant& value) -> std::optional<std::string> {
        if (!value.isValid() || value.isNull()) {
            return std::nullopt;
        }
        return value.toString().toStdString();
    };
    const TessalyChoiceCard card{title.toStdString(), optionalText(detail), selected,
                                 optionalText(identifier)};
    const auto look = card.look();
    return {{"markSymbol", QString::fromStdString(look.markSymbol)},
            {"markColor", resolved(look.markColor, dark)},
            {"fill", resolved(look.fill, dark)},
            {"border", resolved(look.border, dark)},
            {"borderWidth", look.borderWidth},
            {"minimumHeight", look.minimumHeight},
            {"padding", look.padding},
            {"cornerRadius", look.cornerRadius},
            {"showsDetail", look.showsDetail},
            {"identifier", QString::fromStdString(look.identifier)}};
}

QVariantMap TessalyKit::fieldGroupLook(const QString& title, bool card) {
    const auto look = TessalyFieldGroup{title.toStdString(), card}.look();
    return {{"showsTitle", look.showsTitle},
            {"framed", look.framed},
            {"horizontalInset", look.horizontalInset},
            {"verticalInset", look.verticalInset},
            {"spacing", look.spacing},
            {"cornerRadius", look.cornerRadius}};
}

double TessalyKit::cardContentHeight(double maxHeight, double contentWidth, double contentHeight,
                                     double offeredWidth) {
    const LayoutChild content{{contentWidth, contentHeight}, [contentHeight](double width) {
                                     return LayoutSize{width, contentHeight};
                                 }};
    return CardContentLayout{maxHeight}.sizeThatFits(offeredWidth, std::nullopt, content).height;
}

bool TessalyKit::roundedRectContains(double width, double height, double radius, double x, double y) {
    if (x < 0 || y < 0 || x > width || y > height) {
        return false;
    }
    const double r = std::clamp(radius, 0.0, std::min(width, height) / 2);
    // Inside unless in a corner square and outside that corner's circle.
    const double cx = x < r ? r : x > width - r ? width - r : x;
    const double cy = y < r ? r : y > height - r ? height - r : y;
    return std::hypot(x - cx, y - cy) <= r;
}

QString TessalyKit::fontFamily() {
    return TessalyFonts::family();
}

QString TessalyKit::monoFamily() {
    return TessalyFonts::monoFamily();
}

QString TessalyKit::keyAnswer(const QString& key, const QString& focus, bool hasDefault, bool hasCancel) {
    const auto press = parseKeyPress(key.toStdString());
    const auto holder = parseKeyFocus(focus.toStdString());
    if (!press || !holder) {
        return QStringLiteral("nothing");
    }
    return text(toString(keyboardAnswer(*press, *holder, hasDefault, hasCancel)));
}

QString TessalyKit::focusKind(QQuickItem* focused, QQuickItem* scope, QQuickItem* defaultButton) {
    return TessalyKeyboard::focusKind(focused, scope, defaultButton);
}

int TessalyKit::glyphPaintCount() {
    return TessalyGlyph::paintCount();
}

void TessalyRoundedMask::setTarget(QQuickItem* target) {
    if (target_ == target) {
        return;
    }
    target_ = target;
    emit changed();
}

void TessalyRoundedMask::setRadius(qreal radius) {
    if (radius_ == radius) {
        return;
    }
    radius_ = radius;
    emit changed();
}

bool TessalyRoundedMask::contains(const QPointF& point) const {
    if (target_ == nullptr) {
        return false;
    }
    return TessalyKit::roundedRectContains(target_->width(), target_->height(), radius_, point.x(),
                                           point.y());
}

} // namespace quandrel
