#pragma once

// The kit's colours in QML, each window (or item subtree) drawing in its own appearance:
//   Window { TessalyTokens.appearance: TessalyTokens.Light }   (the main window)
//   Rectangle { color: TessalyTokens.canvas; border.color: CommercialStyle.cardBorder }
// A token read in an item resolves for the appearance of the item's window (the
// desktop's when the window follows it, or when the item has no window yet), and
// every binding that read one is re-evaluated when that appearance changes, so open
// windows redraw without being rebuilt.

#include "Platform/Desktop/DesktopAppearance.hpp"
#include "Core/Generated/TessalyTokens.hpp"
#include "App/Presentation/Kit/StudioStyle.hpp"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;
class QJSEngine;
class QQuickItem;
class QQuickWindow;

namespace quandrel {

QColor toQColor(const TessalyRGBA& rgba);

// The desktop's appearance facts (colour scheme, Reduce Motion, contrast), followed
// through the desktop portal. One per process.
class TessalyDesktop : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)
    Q_PROPERTY(bool increasedContrast READ increasedContrast NOTIFY changed)

public:
    static TessalyDesktop* instance();
    static TessalyDesktop* create(QQmlEngine*, QJSEngine*);
    ~TessalyDesktop() override;

    bool dark() const { return facts_.dark; }
    bool reduceMotion() const { return facts_.reduceMotion; }
    bool increasedContrast() const { return facts_.increasedContrast; }

signals:
    void changed();
    // An item or window set or changed its own appearance.
    void overridesChanged();

private:
    // `follow`: watch the desktop; otherwise keep the plain facts.
    TessalyDesktop(QObject* parent, bool follow);
    void apply(const platform::DesktopAppearanceFacts& facts);

    platform::DesktopAppearanceFacts facts_;
    std::unique_ptr<platform::DesktopAppearanceWatcher> watcher_;
};

class TessalyTokensAttached;

// Follows the window its owner is drawn in and that window's appearance.
class TessalyAppearanceScope : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY appearanceChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY desktopChanged)
    Q_PROPERTY(bool increasedContrast READ increasedContrast NOTIFY desktopChanged)

public:
    // `decidesForWindow`: the tokens of a window itself, which follow its own
    // setting or the desktop.
    explicit TessalyAppearanceScope(QObject* owner, bool decidesForWindow = false);

    bool dark() const { return dark_; }
    bool reduceMotion() const;
    bool increasedContrast() const;
    TessalyAppearance appearance() const {
        return dark_ ? TessalyAppearance::dark : TessalyAppearance::light;
    }

signals:
    void appearanceChanged();
    void desktopChanged();

protected:
    // The appearance this scope decides itself (a window's own setting); none
    // follows the window, or the desktop.
    virtual std::optional<bool> ownDark() const { return std::nullopt; }
    void refresh();

private:
    void track();

    QPointer<QQuickItem> item_;
    QPointer<TessalyTokensAttached> windowScope_;
    QMetaObject::Connection windowScopeConnection_;
    bool decidesForWindow_ = false;
    bool dark_ = false;
};

class TessalyTokensAttached : public TessalyAppearanceScope {
    Q_OBJECT
    QML_ANONYMOUS
    // On a window or an item: the appearance it and everything in it draw in
    // (System follows the enclosing item's or window's, in the end the desktop's).
    Q_PROPERTY(
        int appearance READ appearanceSetting WRITE setAppearanceSetting NOTIFY appearanceSettingChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accentSoft READ accentSoft NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accentLine READ accentLine NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accentDeep READ accentDeep NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ink READ ink NOTIFY appearanceChanged)
    Q_PROPERTY(QColor muted READ muted NOTIFY appearanceChanged)
    Q_PROPERTY(QColor line READ line NOTIFY appearanceChanged)
    Q_PROPERTY(QColor soft READ soft NOTIFY appearanceChanged)
    Q_PROPERTY(QColor canvas READ canvas NOTIFY appearanceChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY appearanceChanged)
    Q_PROPERTY(QColor attention READ attention NOTIFY appearanceChanged)
    Q_PROPERTY(QColor attentionSoft READ attentionSoft NOTIFY appearanceChanged)
    Q_PROPERTY(QColor attentionLine READ attentionLine NOTIFY appearanceChanged)
    Q_PROPERTY(QColor danger READ danger NOTIFY appearanceChanged)
    Q_PROPERTY(QColor dangerLine READ dangerLine NOTIFY appearanceChanged)
    Q_PROPERTY(QColor dangerSoft READ dangerSoft NOTIFY appearanceChanged)
    Q_PROPERTY(QColor focus READ focus NOTIFY appearanceChanged)
    Q_PROPERTY(QColor previewInk READ previewInk NOTIFY appearanceChanged)
    Q_PROPERTY(QColor previewInkDeep READ previewInkDeep NOTIFY appearanceChanged)
    Q_PROPERTY(QColor elevatedBorder READ elevatedBorder NOTIFY appearanceChanged)
    Q_PROPERTY(QColor infoAccent READ infoAccent NOTIFY appearanceChanged)
    Q_PROPERTY(QColor infoSoft READ infoSoft NOTIFY appearanceChanged)
    Q_PROPERTY(QColor infoLine READ infoLine NOTIFY appearanceChanged)
    Q_PROPERTY(QColor modalScrim READ modalScrim NOTIFY appearanceChanged)
    Q_PROPERTY(QColor viewerScrim READ viewerScrim NOTIFY appearanceChanged)
    Q_PROPERTY(QColor viewerAccent READ viewerAccent NOTIFY appearanceChanged)
    Q_PROPERTY(QColor mutedSoft READ mutedSoft NOTIFY appearanceChanged)
    Q_PROPERTY(QColor dangerOnDark READ dangerOnDark NOTIFY appearanceChanged)
    Q_PROPERTY(QColor success READ success NOTIFY appearanceChanged)
    Q_PROPERTY(QColor viewerInk READ viewerInk NOTIFY appearanceChanged)
    Q_PROPERTY(QColor viewerCanvas READ viewerCanvas NOTIFY appearanceChanged)
    Q_PROPERTY(QColor settingsAppInk READ settingsAppInk NOTIFY appearanceChanged)
    Q_PROPERTY(QColor settingsAppSoft READ settingsAppSoft NOTIFY appearanceChanged)
    Q_PROPERTY(QColor settingsDevicesInk READ settingsDevicesInk NOTIFY appearanceChanged)
    Q_PROPERTY(QColor settingsDevicesSoft READ settingsDevicesSoft NOTIFY appearanceChanged)
    Q_PROPERTY(QColor settingsDisplayInk READ settingsDisplayInk NOTIFY appearanceChanged)
    Q_PROPERTY(QColor settingsDisplaySoft READ settingsDisplaySoft NOTIFY appearanceChanged)
    Q_PROPERTY(QColor settingsSharingInk READ settingsSharingInk NOTIFY appearanceChanged)
    Q_PROPERTY(QColor settingsSharingSoft READ settingsSharingSoft NOTIFY appearanceChanged)
    Q_PROPERTY(QColor settingsPrivacyInk READ settingsPrivacyInk NOTIFY appearanceChanged)
    Q_PROPERTY(QColor settingsPrivacySoft READ settingsPrivacySoft NOTIFY appearanceChanged)
    Q_PROPERTY(QColor shadowInk READ shadowInk NOTIFY appearanceChanged)
    Q_PROPERTY(QVariantList colorTable READ colorTable NOTIFY appearanceChanged)
    Q_PROPERTY(QVariantMap radius READ radius CONSTANT)
    Q_PROPERTY(QVariantMap fontSize READ fontSize CONSTANT)
    Q_PROPERTY(QVariantMap spacing READ spacing CONSTANT)
    Q_PROPERTY(QVariantMap shadow READ shadow CONSTANT)
    Q_PROPERTY(QVariantMap cardFamily READ cardFamily CONSTANT)

public:
    explicit TessalyTokensAttached(QObject* owner);

    int appearanceSetting() const { return setting_; }
    void setAppearanceSetting(int setting);

    QColor accent() const { return resolved(TessalyTokens::accent); }
    QColor accentSoft() const { return resolved(TessalyTokens::accentSoft); }
    QColor accentLine() const { return resolved(TessalyTokens::accentLine); }
    QColor accentDeep() const { return resolved(TessalyTokens::accentDeep); }
    QColor ink() const { return resolved(TessalyTokens::ink); }
    QColor muted() const { return resolved(TessalyTokens::muted); }
    QColor line() const { return resolved(TessalyTokens::line); }
    QColor soft() const { return resolved(TessalyTokens::soft); }
    QColor canvas() const { return resolved(TessalyTokens::canvas); }
    QColor surface() const { return resolved(TessalyTokens::surface); }
    QColor attention() const { return resolved(TessalyTokens::attention); }
    QColor attentionSoft() const { return resolved(TessalyTokens::attentionSoft); }
    QColor attentionLine() const { return resolved(TessalyTokens::attentionLine); }
    QColor danger() const { return resolved(TessalyTokens::danger); }
    QColor dangerLine() const { return resolved(TessalyTokens::dangerLine); }
    QColor dangerSoft() const { return resolved(TessalyTokens::dangerSoft); }
    QColor focus() const { return resolved(TessalyTokens::focus); }
    QColor previewInk() const { return resolved(TessalyTokens::previewInk); }
    QColor previewInkDeep() const { return resolved(TessalyTokens::previewInkDeep); }
    QColor elevatedBorder() const { return resolved(TessalyTokens::elevatedBorder); }
    QColor infoAccent() const { return resolved(TessalyTokens::infoAccent); }
    QColor infoSoft() const { return resolved(TessalyTokens::infoSoft); }
    QColor infoLine() const { return resolved(TessalyTokens::infoLine); }
    QColor modalScrim() const { return resolved(TessalyTokens::modalScrim); }
    QColor viewerScrim() const { return resolved(TessalyTokens::viewerScrim); }
    QColor viewerAccent() const { return resolved(TessalyTokens::viewerAccent); }
    QColor mutedSoft() const { return resolved(TessalyTokens::mutedSoft); }
    QColor dangerOnDark() const { return resolved(TessalyTokens::dangerOnDark); }
    QColor success() const { return resolved(TessalyTokens::success); }
    QColor viewerInk() const { return resolved(TessalyTokens::viewerInk); }
    QColor viewerCanvas() const { return resolved(TessalyTokens::viewerCanvas); }
    QColor settingsAppInk() const { return resolved(TessalyTokens::settingsAppInk); }
    QColor settingsAppSoft() const { return resolved(TessalyTokens::settingsAppSoft); }
    QColor settingsDevicesInk() const { return resolved(TessalyTokens::settingsDevicesInk); }
    QColor settingsDevicesSoft() const { return resolved(TessalyTokens::settingsDevicesSoft); }
    QColor settingsDisplayInk() const { return resolved(TessalyTokens::settingsDisplayInk); }
    QColor settingsDisplaySoft() const { return resolved(TessalyTokens::settingsDisplaySoft); }
    QColor settingsSharingInk() const { return resolved(TessalyTokens::settingsSharingInk); }
    QColor settingsSharingSoft() const { return resolved(TessalyTokens::settingsSharingSoft); }
    QColor settingsPrivacyInk() const { return resolved(TessalyTokens::settingsPrivacyInk); }
    QColor settingsPrivacySoft() const { return resolved(TessalyTokens::settingsPrivacySoft); }
    QColor shadowInk() const { return resolved(TessalyTokens::shadowInk); }
    static QVariantMap radius();
    static QVariantMap fontSize();
    static QVariantMap spacing();
    static QVariantMap shadow();
    static QVariantMap cardFamily();
    // Every colour token by name: [{ name, color, dynamic }], for swatches.
    QVariantList colorTable() const;

signals:
    void appearanceSettingChanged();

protected:
    std::optional<bool> ownDark() const override;

private:
    QColor resolved(const TessalyColor& color) const { return toQColor(color.resolve(appearance())); }

    int setting_ = 0;
};

// The design tokens: read through the attached object, `TessalyTokens.accent`.
class QmlTessalyTokens : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TessalyTokens)
    QML_UNCREATABLE("TessalyTokens is read as an attached object.")
    QML_ATTACHED(TessalyTokensAttached)

public:
    enum Appearance { System = 0, Light = 1, Dark = 2 };
    Q_ENUM(Appearance)

    static TessalyTokensAttached* qmlAttachedProperties(QObject* object) {
        return new TessalyTokensAttached(object);
    }
};

class CommercialStyleAttached : public TessalyAppearanceScope {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor accent READ accent NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accentSoft READ accentSoft NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accentLine READ accentLine NOTIFY appearanceChanged)
    Q_PROPERTY(QColor attention READ attention NOTIFY appearanceChanged)
    Q_PROPERTY(QColor attentionSoft READ attentionSoft NOTIFY appearanceChanged)
    Q_PROPERTY(QColor danger READ danger NOTIFY appearanceChanged)
    Q_PROPERTY(QColor dangerLine READ dangerLine NOTIFY appearanceChanged)
    Q_PROPERTY(QColor dangerSoft READ dangerSoft NOTIFY appearanceChanged)
    Q_PROPERTY(QColor infoAccent READ infoAccent NOTIFY appearanceChanged)
    Q_PROPERTY(QColor infoSoft READ infoSoft NOTIFY appearanceChanged)
    Q_PROPERTY(QColor soft READ soft NOTIFY appearanceChanged)
    Q_PROPERTY(QColor card READ card NOTIFY appearanceChanged)
    Q_PROPERTY(QColor cardBorder READ cardBorder NOTIFY appearanceChanged)

public:
    explicit CommercialStyleAttached(QObject* owner) : TessalyAppearanceScope(owner) {}

    QColor accent() const { return resolved(CommercialStyle::accent); }
    QColor accentSoft() const { return resolved(CommercialStyle::accentSoft); }
    QColor accentLine() const { return resolved(CommercialStyle::accentLine); }
    QColor attention() const { return resolved(CommercialStyle::attention); }
    QColor attentionSoft() const { return resolved(CommercialStyle::attentionSoft); }
    QColor danger() const { return resolved(CommercialStyle::danger); }
    QColor dangerLine() const { return resolved(CommercialStyle::dangerLine); }
    QColor dangerSoft() const { return resolved(CommercialStyle::dangerSoft); }
    QColor infoAccent() const { return resolved(CommercialStyle::infoAccent); }
    QColor infoSoft() const { return resolved(CommercialStyle::infoSoft); }
    QColor soft() const { return resolved(CommercialStyle::soft); }
    QColor card() const { return resolved(CommercialStyle::card); }
    QColor cardBorder() const { return resolved(CommercialStyle::cardBorder); }

private:
    QColor resolved(const StyleColor& color) const { return toQColor(color.resolve(appearance())); }
};

// The home palette, `CommercialStyle.accent`, in the window's appearance.
class QmlCommercialStyle : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CommercialStyle)
    QML_UNCREATABLE("CommercialStyle is read as an attached object.")
    QML_ATTACHED(CommercialStyleAttached)

public:
    static CommercialStyleAttached* qmlAttachedProperties(QObject* object) {
        return new CommercialStyleAttached(object);
    }
};

// The studio look's fixed colours.
class QmlStudioStyle : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(StudioStyle)
    QML_SINGLETON
    Q_PROPERTY(QColor hero READ hero CONSTANT)
    Q_PROPERTY(QColor heroHover READ heroHover CONSTANT)
    Q_PROPERTY(QColor heroPressed READ heroPressed CONSTANT)
    Q_PROPERTY(QColor heroText READ heroText CONSTANT)
    Q_PROPERTY(QColor heroMuted READ heroMuted CONSTANT)
    Q_PROPERTY(QColor mint READ mint CONSTANT)
    Q_PROPERTY(QColor canvas READ canvas CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor inset READ inset CONSTANT)
    Q_PROPERTY(QColor border READ border CONSTANT)
    Q_PROPERTY(QColor toolInk READ toolInk CONSTANT)
    Q_PROPERTY(QColor hover READ hover CONSTANT)
    Q_PROPERTY(QColor hoverLine READ hoverLine CONSTANT)
    Q_PROPERTY(QColor drawingLine READ drawingLine CONSTANT)
    Q_PROPERTY(QColor drawingSoft READ drawingSoft CONSTANT)
    Q_PROPERTY(QColor tileLine READ tileLine CONSTANT)
    Q_PROPERTY(QColor tilePressed READ tilePressed CONSTANT)

public:
    using QObject::QObject;
    QColor hero() const { return toQColor(quandrel::StudioStyle::hero.resolve(std::nullopt)); }
    QColor heroHover() const { return toQColor(quandrel::StudioStyle::heroHover.resolve(std::nullopt)); }
    QColor heroPressed() const {
        return toQColor(quandrel::StudioStyle::heroPressed.resolve(std::nullopt));
    }
    QColor heroText() const { return toQColor(quandrel::StudioStyle::heroText.resolve(std::nullopt)); }
    QColor heroMuted() const { return toQColor(quandrel::StudioStyle::heroMuted.resolve(std::nullopt)); }
    QColor mint() const { return toQColor(quandrel::StudioStyle::mint.resolve(std::nullopt)); }
    QColor canvas() const { return toQColor(quandrel::StudioStyle::canvas.resolve(std::nullopt)); }
    QColor surface() const { return toQColor(quandrel::StudioStyle::surface.resolve(std::nullopt)); }
    QColor inset() const { return toQColor(quandrel::StudioStyle::inset.resolve(std::nullopt)); }
    QColor border() const { return toQColor(quandrel::StudioStyle::border.resolve(std::nullopt)); }
    QColor toolInk() const { return toQColor(quandrel::StudioStyle::toolInk.resolve(std::nullopt)); }
    QColor hover() const { return toQColor(quandrel::StudioStyle::hover.resolve(std::nullopt)); }
    QColor hoverLine() const { return toQColor(quandrel::StudioStyle::hoverLine.resolve(std::nullopt)); }
    QColor drawingLine() const {
        return toQColor(quandrel::StudioStyle::drawingLine.resolve(std::nullopt));
    }
    QColor drawingSoft() const {
        return toQColor(quandrel::StudioStyle::drawingSoft.resolve(std::nullopt));
    }
    QColor tileLine() const { return toQColor(quandrel::StudioStyle::tileLine.resolve(std::nullopt)); }
    QColor tilePressed() const {
        return toQColor(quandrel::StudioStyle::tilePressed.resolve(std::nullopt));
    }
};

} // namespace quandrel
