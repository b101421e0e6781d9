#include "App/Views/Kit/TessalyKitPalettes.hpp"

#include <QCoreApplication>
#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqml.h>

namespace quandrel {

QColor toQColor(const TessalyRGBA& rgba) {
    return QColor::fromRgbF(static_cast<float>(rgba.red), static_cast<float>(rgba.green),
                            static_cast<float>(rgba.blue), static_cast<float>(rgba.opacity));
}

TessalyDesktop::TessalyDesktop(QObject* parent, bool follow) : QObject(parent) {
    if (!follow) {
        return;
    }
    watcher_ = std::make_unique<platform::DesktopAppearanceWatcher>(
        [this](const platform::DesktopAppearanceFacts& facts) {
            // The watcher's thread: hand the facts to the object's own thread.
            QMetaObject::invokeMethod(
                this, [this, facts] { apply(facts); }, Qt::QueuedConnection);
        });
    facts_ = watcher_->current();
}

TessalyDesktop::~TessalyDesktop() {
    watcher_.reset(); // joins the watcher before the object goes
}

TessalyDesktop* TessalyDesktop::instance() {
    static QPointer<TessalyDesktop> desktop;
    static bool made = false;
    if (desktop != nullptr) {
        return desktop;
    }
    // Asked while the application goes away (a window's destructor), or after the
    // followed one went with it: the plain facts, with no watcher started or waited for.
    if (made || QCoreApplication::instance() == nullptr || QCoreApplication::closingDown()) {
        static TessalyDesktop* const still = new TessalyDesktop(nullptr, false);
        return still;
    }
    made = true;
    desktop = new TessalyDesktop(QCoreApplication::instance(), true);
    return desktop;
}

TessalyDesktop* TessalyDesktop::create(QQmlEngine*, QJSEngine*) {
    auto* desktop = instance();
    QJSEngine::setObjectOwnership(desktop, QJSEngine::CppOwnership);
    return desktop;
}

void TessalyDesktop::apply(const platform::DesktopAppearanceFacts& facts) {
    if (facts == facts_) {
        return;
    }
    facts_ = facts;
    emit changed();
}

TessalyAppearanceScope::TessalyAppearanceScope(QObject* owner, bool decidesForWindow)
    : QObject(owner), decidesForWindow_(decidesForWindow) {
    connect(TessalyDesktop::instance(), &TessalyDesktop::changed, this, [this] {
        emit desktopChanged();
        refresh();
    });
    connect(TessalyDesktop::instance(), &TessalyDesktop::overridesChanged, this, [this] { track(); });
    // The nearest item at or above the owner decides the window (a window decides itself).
    if (qobject_cast<QQuickWindow*>(owner) == nullptr) {
        for (QObject* object = owner; object != nullptr; object = object->parent()) {
            if (auto* item = qobject_cast<QQuickItem*>(object)) {
                item_ = item;
                connect(item, &QQuickItem::windowChanged, this, [this] { track(); });
                connect(item, &QQuickItem::parentChanged, this, [this] { track(); });
                break;
            }
            if (qobject_cast<QQuickWindow*>(object) != nullptr) {
                break;
            }
        }
    }
    track();
}

bool TessalyAppearanceScope::reduceMotion() const {
    return TessalyDesktop::instance()->reduceMotion();
}

bool TessalyAppearanceScope::increasedContrast() const {
    return TessalyDesktop::instance()->increasedContrast();
}

void TessalyAppearanceScope::track() {
    TessalyTokensAttached* scope = nullptr;
    if (!decidesForWindow_) {
        // The nearest item at or above the owner that sets an appearance decides;
        // else the window; else the desktop.
        QQuickWindow* window = nullptr;
        if (item_ != nullptr) {
            for (QQuickItem* item = item_; item != nullptr && scope == nullptr; item = item->parentItem()) {
                auto* found = qobject_cast<TessalyTokensAttached*>(
                    qmlAttachedPropertiesObject<QmlTessalyTokens>(item, false));
                if (found != nullptr && found != this &&
                    found->appearanceSetting() != QmlTessalyTokens::System) {
                    scope = found;
                }
            }
            window = item_->window();
        } else {
            for (QObject* object = parent(); object != nullptr && window == nullptr;
                 object = object->parent()) {
                window = qobject_cast<QQuickWindow*>(object);
            }
        }
        if (scope == nullptr && window != nullptr) {
            scope = qobject_cast<TessalyTokensAttached*>(
                qmlAttachedPropertiesObject<QmlTessalyTokens>(window, true));
        }
    }
    if (scope != windowScope_) {
        disconnect(windowScopeConnection_);
        windowScope_ = scope;
        if (scope != nullptr) {
            windowScopeConnection_ =
                connect(scope, &TessalyAppearanceScope::appearanceChanged, this, [this] { refresh(); });
        }
    }
    refresh();
}

void TessalyAppearanceScope::refresh() {
    bool dark = TessalyDesktop::instance()->dark();
    if (const auto own = ownDark()) {
        dark = *own;
    } else if (windowScope_ != nullptr) {
        dark = windowScope_->dark();
    }
    if (dark != dark_) {
        dark_ = dark;
        emit appearanceChanged();
    }
}

TessalyTokensAttached::TessalyTokensAttached(QObject* owner)
    : TessalyAppearanceScope(owner, qobject_cast<QQuickWindow*>(owner) != nullptr) {}

void TessalyTokensAttached::setAppearanceSetting(int setting) {
    if (setting == setting_) {
        return;
    }
    setting_ = setting;
    emit appearanceSettingChanged();
    refresh();
    // Items below this one follow it from now on.
    emit TessalyDesktop::instance()->overridesChanged();
}

std::optional<bool> TessalyTokensAttached::ownDark() const {
    switch (setting_) {
    case QmlTessalyTokens::Light:
        return false;
    case QmlTessalyTokens::Dark:
        return true;
    default:
        return std::nullopt;
    }
}

QVariantList TessalyTokensAttached::colorTable() const {
    QVariantList table;
    for (const auto& [name, color] : TessalyTokens::colors) {
        table.append(
            QVariantMap{{QStringLiteral("name"), QString::fromUtf8(name.data(), qsizetype(name.size()))},
                        {QStringLiteral("color"), resolved(color)},
                        {QStringLiteral("dynamic"), color.dynamic}});
    }
    return table;
}

QVariantMap TessalyTokensAttached::radius() {
    using namespace TessalyTokens::Radius;
    return {{"settingsIcon", settingsIcon}, {"card", card}, {"control", control}, {"chip", chip}};
}

QVariantMap TessalyTokensAttached::fontSize() {
    using namespace TessalyTokens::FontSize;
    return {{"heading", heading}, {"display", display}, {"title", title},     {"subtitle", subtitle},
            {"body", body},       {"label", label},     {"caption", caption}, {"micro", micro}};
}

QVariantMap TessalyTokensAttached::spacing() {
    using namespace TessalyTokens::Spacing;
    return {{"s4", s4}, {"s8", s8}, {"s12", s12}, {"s16", s16}, {"s20", s20}, {"s24", s24}, {"s32", s32}};
}

QVariantMap TessalyTokensAttached::shadow() {
    const auto map = [](const TessalyShadow& s) {
        return QVariantMap{{"radius", s.radius}, {"y", s.y}, {"opacity", s.opacity}};
    };
    return {{"cardNear", map(TessalyTokens::Shadow::cardNear)},
            {"cardFar", map(TessalyTokens::Shadow::cardFar)}};
}

QVariantMap TessalyTokensAttached::cardFamily() {
    namespace F = TessalyTokens::CardFamily;
    QVariantMap main{{"width", F::Main::width},
                     {"padding", F::Main::padding},
                     {"tileSize", F::Main::tileSize},
                     {"eyebrowSize", F::Main::eyebrowSize},
                     {"titleSize", F::Main::titleSize},
                     {"bodySize", F::Main::bodySize},
                     {"codeBoxHeight", F::Main::codeBoxHeight},
                     {"buttonHeight", F::Main::buttonHeight}};
    QVariantMap floating{{"width", F::Floating::width},
                         {"padding", F::Floating::padding},
                         {"tileSize", F::Floating::tileSize},
                         {"eyebrowSize", F::Floating::eyebrowSize},
                         {"titleSize", F::Floating::titleSize},
                         {"bodySize", F::Floating::bodySize},
                         {"codeBoxHeight", F::Floating::codeBoxHeight},
                         {"buttonHeight", F::Floating::buttonHeight},
                         {"compactButtonHeight", *F::Floating::compactButtonHeight}};
    return {{"railHeight", F::railHeight}, {"main", main}, {"floating", floating}};
}

} // namespace quandrel
