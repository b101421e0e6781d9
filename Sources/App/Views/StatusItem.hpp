#pragma once

// The tray icon (QSystemTrayIcon): the application's icon with the state's badge, its
// tool tip and its short notices.

#include "App/Shell/BackgroundPresenceController.hpp"

#include <QObject>
#include <QRect>

#include <functional>
#include <string>
#include <utility>

class QSystemTrayIcon;

namespace quandrel {

class StatusItem final : public QObject, public StatusItemPort {
    Q_OBJECT
public:
    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    bool hasButton() const override { return icon_ != nullptr; }
    void setImage(const std::string& symbol, const std::string& accessibilityDescription) override;
    void setAccessibilityLabel(const std::string& label) override { accessibilityLabel_ = label; }
    void setToolTip(const std::string& toolTip) override;
    void setAction(std::function<void()> toggle) override { toggle_ = std::move(toggle); }

    // Where the tray host shows the icon; empty while none does.
    QRect geometry() const;
    // A short notice from the icon (the tray host's balloon or the desktop's notifications).
    void showNotice(const std::string& text);
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }

private:
    QSystemTrayIcon* icon_ = nullptr;
    std::function<void()> toggle_;
    std::string accessibilityLabel_;
};

} // namespace quandrel
