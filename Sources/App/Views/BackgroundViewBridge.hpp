#pragma once

// What one window of the tray presence (the popover, a panel) draws and where its
// buttons go: the presentation as plain values for QML.

#include "App/Shell/BackgroundPresenceController.hpp"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <string>

class QQuickWindow;

namespace quandrel {

// Everything a popover or a card shows, as plain values for QML.
QVariantMap backgroundPresenceValues(const BackgroundPresentationSnapshot& presentation);

// What one window of the presence draws and where its buttons go.
class BackgroundViewBridge final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap presentation READ presentation NOTIFY changed)

public:
    struct Actions {
        std::function<void(const BackgroundApprovalPresentation&, bool allowed)> decide;
        std::function<void(const std::string& id)> dismiss;
        // The cards' Open: posts open-main-window without user info.
        std::function<void()> postOpenMainWindow;
        // A purpose row under a camera approval; the model decides whether it counts.
        std::function<void(bool direct)> chooseCameraPurpose;
    };

    BackgroundViewBridge(Actions actions, bool inPopover, QObject* parent = nullptr);

    QVariantMap presentation() const { return values_; }
    void setPresentation(const BackgroundPresentationSnapshot& presentation,
                         TrayPopoverActions popoverActions = {});
    void clear();

    // "allow", "deny", "dismiss", "openMainWindow"; the popover's footer: "open", "settings", "quit".
    Q_INVOKABLE void act(const QString& action);
    // A tap on a row of the camera purpose picker; nothing without a camera approval drawn.
    Q_INVOKABLE void choosePurpose(bool direct);

signals:
    void changed();

private:
    Actions actions_;
    bool inPopover_;
    std::optional<BackgroundPresentationSnapshot> snapshot_;
    TrayPopoverActions popoverActions_;
    QVariantMap values_;
};

// A presence window's QML fitting height, when it changes, calls `owner`'s refit().
void connectPresenceRefit(QQuickWindow& window, QObject& owner);

} // namespace quandrel
