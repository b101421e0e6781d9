#include "App/Views/BackgroundViewBridge.hpp"

#include "App/Bridge/CameraPurposePickerValue.hpp"
#include "App/Presentation/Background/BackgroundPopoverViews.hpp"
#include "App/Text/Strings.hpp"

#include <QMetaObject>
#include <QQuickWindow>
#include <QVariantList>

#include <utility>
#include <vector>

namespace quandrel {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// The token's name, for QML to resolve in the window's appearance.
QString tokenName(const StyleColor& color) {
    for (const auto& named : TessalyTokens::colors) {
        if (named.color == color.color) {
            return QString::fromLatin1(named.name.data(), static_cast<qsizetype>(named.name.size()));
        }
    }
    return QStringLiteral("accent");
}

QString keyName(BackgroundButtonKey key) {
    switch (key) {
    case BackgroundButtonKey::defaultAction:
        return QStringLiteral("default");
    case BackgroundButtonKey::cancelAction:
        return QStringLiteral("cancel");
    case BackgroundButtonKey::none:
        break;
    }
    return QStringLiteral("none");
}

QString actionName(BackgroundButtonAction action) {
    switch (action) {
    case BackgroundButtonAction::allow:
        return QStringLiteral("allow");
    case BackgroundButtonAction::deny:
        return QStringLiteral("deny");
    case BackgroundButtonAction::dismiss:
        return QStringLiteral("dismiss");
    case BackgroundButtonAction::openMainWindow:
        return QStringLiteral("openMainWindow");
    }
    return {};
}

QVariantMap buttonValues(const BackgroundButton& button) {
    return {{"label", text(button.label)},
            {"role", QString::fromLatin1(toString(button.style.role).data())},
            {"minimumHeight", button.style.minimumHeight},
            {"fillsWidth", button.style.fillsWidth},
            {"identifier", text(button.identifier)},
            {"key", keyName(button.key)},
            {"action", actionName(button.action)}};
}

QVariantList buttonList(const std::vector<BackgroundButton>& buttons) {
    QVariantList list;
    for (const auto& button : buttons) {
        list << buttonValues(button);
    }
    return list;
}

QVariantMap approvalValues(const BackgroundApprovalPresentation& approval) {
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

QVariantMap noticeValues(const BackgroundInformationalStatus& status) {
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

} // namespace

QVariantMap backgroundPresenceValues(const BackgroundPresentationSnapshot& presentation) {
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
    switch (TrayPopover::middle(presentation)) {
    case TrayPopover::Middle::approval:
        values["middle"] = QStringLiteral("approval");
        break;
    case TrayPopover::Middle::informational:
        values["middle"] = QStringLiteral("informational");
        break;
    case TrayPopover::Middle::state:
        values["middle"] = QStringLiteral("state");
        break;
    }
    values["preferredHeight"] = TrayPopover::preferredHeight(presentation);
    values["approval"] = presentation.approval ? approvalValues(*presentation.approval) : QVariantMap{};
    values["cameraPurpose"] = cameraPurposePickerValue(backgroundCameraPurposePicker(presentation));
    values["notice"] =
        presentation.informationalStatus ? noticeValues(*presentation.informationalStatus) : QVariantMap{};
    values["showsApprovalCard"] = BackgroundApprovalCard::content(presentation).has_value();
    values["showsInformationalCard"] = BackgroundInformationalCard::content(presentation).has_value();
    values["texts"] = QVariantMap{{"open", text(Strings::trayOpen())},
                                  {"settings", text(Strings::commonSettings())},
                                  {"quit", text(Strings::trayQuit())}};
    return values;
}

BackgroundViewBridge::BackgroundViewBridge(Actions actions, bool inPopover, QObject* parent)
    : QObject(parent), actions_(std::move(actions)), inPopover_(inPopover) {}

void BackgroundViewBridge::setPresentation(const BackgroundPresentationSnapshot& presentation,
                                              TrayPopoverActions popoverActions) {
    snapshot_ = presentation;
    popoverActions_ = std::move(popoverActions);
    values_ = backgroundPresenceValues(presentation);
    emit changed();
}

void BackgroundViewBridge::clear() {
    snapshot_.reset();
    popoverActions_ = {};
    values_.clear();
    emit changed();
}

void BackgroundViewBridge::act(const QString& action) {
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

void BackgroundViewBridge::choosePurpose(bool direct) {
    if (snapshot_ && snapshot_->approval && snapshot_->approval->kind == BackgroundApprovalKind::camera &&
        actions_.chooseCameraPurpose) {
        actions_.chooseCameraPurpose(direct);
    }
}

// A presence window's QML fitting height, when it changes, calls `owner`'s refit().
void connectPresenceRefit(QQuickWindow& window, QObject& owner) {
    const int signal = window.metaObject()->indexOfSignal("fittingHeightChanged()");
    const int slot = owner.metaObject()->indexOfSlot("refit()");
    if (signal >= 0 && slot >= 0) {
        QMetaObject::connect(&window, signal, &owner, slot);
    }
}

} // namespace quandrel
