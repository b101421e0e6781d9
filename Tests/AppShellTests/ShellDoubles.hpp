#pragma once

// Windows, an application and a model that record what the shell does to them;
// time is the manual executor's.

#include "App/Shell/ShellPorts.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quandrel::testing {

class FakeWindow final : public ShellWindow {
public:
    explicit FakeWindow(std::string title) : title_(std::move(title)) {}

    std::string title() const override { return title_; }
    bool isVisible() const override { return visible; }
    bool isMiniaturized() const override { return miniaturized; }
    bool isKey() const override { return key; }
    void deminiaturize() override {
        miniaturized = false;
        log.push_back("deminiaturize");
    }
    void miniaturize() override {
        miniaturized = true;
        log.push_back("miniaturize");
    }
    void center() override {
        centred = true;
        log.push_back("center");
    }
    void setAlphaValue(double value) override {
        alpha = value;
        log.push_back(value == 0 ? "alpha0" : "alpha1");
    }
    double alphaValue() const override { return alpha; }
    void orderFront() override {
        visible = true;
        log.push_back("orderFront");
    }
    void makeKeyAndOrderFront() override {
        visible = true;
        key = true;
        log.push_back("makeKey");
    }
    void orderOut() override {
        visible = false;
        key = false;
        log.push_back("orderOut");
    }
    void close() override {
        visible = false;
        closed = true;
        log.push_back("close");
    }
    void configureCloseButton(const std::string& tip, const std::string& identifier) override {
        closeToolTip = tip;
        closeIdentifier = identifier;
    }
    ShellRect frame() const override { return rect; }
    void setFrame(const ShellRect& value) override { rect = value; }
    std::optional<ShellRect> screenVisibleFrame() const override { return screen; }
    bool hasAttachedSheet() const override { return sheet; }
    std::shared_ptr<ShellWindow> parentWindow() const override { return parent.lock(); }
    void addChildWindow(const std::shared_ptr<ShellWindow>& child) override {
        if (auto* fake = dynamic_cast<FakeWindow*>(child.get())) {
            fake->parent = shared_from_this();
        }
        log.push_back("addChild");
    }
    void removeFromParent() override { parent.reset(); }

    std::string title_;
    bool visible = false;
    bool miniaturized = false;
    bool key = false;
    bool centred = false;
    bool closed = false;
    bool sheet = false;
    double alpha = 1;
    std::string closeToolTip;
    std::string closeIdentifier;
    ShellRect rect{100, 100, 900, 620};
    std::optional<ShellRect> screen = ShellRect{0, 0, 1920, 1080};
    std::weak_ptr<ShellWindow> parent;
    std::vector<std::string> log;
};

struct RecordedAlert {
    ShellAlertContent content;
    std::shared_ptr<ShellWindow> host;
    std::function<void()> completion;
    int forwarded = 0;
};

class FakeApplication final : public ShellApplication {
public:
    class Alert final : public ShellAlert {
    public:
        explicit Alert(RecordedAlert& record) : record_(record) {}
        void makeKeyAndOrderFront() override { ++record_.forwarded; }

    private:
        RecordedAlert& record_;
    };

    std::vector<std::shared_ptr<ShellWindow>> windows() const override {
        ++lookups;
        return list;
    }
    std::shared_ptr<ShellWindow> keyWindow() const override { return key; }
    ActivationPolicy activationPolicy() const override { return policy; }
    void setActivationPolicy(ActivationPolicy value) override {
        policy = value;
        log.push_back(value == ActivationPolicy::regular ? "regular" : "accessory");
    }
    bool isActive() const override { return active; }
    bool isHidden() const override { return hidden; }
    void activate() override {
        active = true;
        log.push_back("activate");
    }
    std::vector<std::string> arguments() const override { return args; }
    platform::SerialExecutor& mainQueue() override { return queue; }
    std::shared_ptr<ShellWindow>
    makeStartupSplashWindow(std::shared_ptr<StartupSplashPresentation> presentation) override {
        splashPresentation = presentation;
        splash = std::make_shared<FakeWindow>("Zorvalis Splash");
        list.push_back(splash);
        log.push_back("splash");
        return splash;
    }
    std::shared_ptr<ShellWindow> makeSettingsWindow(const std::string& title,
                                                       ShellContent content) override {
        auto window = std::make_shared<FakeWindow>(title);
        settingsWindows.push_back(window);
        settingsContent = content;
        return window;
    }
    std::shared_ptr<ShellAlert> runAlert(const ShellAlertContent& content,
                                            const std::shared_ptr<ShellWindow>& host,
                                            std::function<void()> completion) override {
        alerts.push_back(
            std::make_unique<RecordedAlert>(RecordedAlert{content, host, std::move(completion), 0}));
        return std::make_shared<Alert>(*alerts.back());
    }
    void quit() override { ++quits; }
    bool hasTrayHost() const override { return trayHost; }
    void showTrayNotice(const std::string& text) override { trayNotices.push_back(text); }

    std::shared_ptr<FakeWindow> addWindow(const std::string& title) {
        auto window = std::make_shared<FakeWindow>(title);
        list.push_back(window);
        return window;
    }

    platform::ManualSerialExecutor queue;
    std::vector<std::shared_ptr<ShellWindow>> list;
    std::shared_ptr<ShellWindow> key;
    ActivationPolicy policy = ActivationPolicy::accessory;
    bool active = false;
    bool hidden = false;
    std::vector<std::string> args{"QuandrelMacApp"};
    mutable int lookups = 0;
    std::shared_ptr<FakeWindow> splash;
    std::shared_ptr<StartupSplashPresentation> splashPresentation;
    std::vector<std::shared_ptr<FakeWindow>> settingsWindows;
    ShellContent settingsContent;
    std::vector<std::unique_ptr<RecordedAlert>> alerts;
    int quits = 0;
    bool trayHost = true;
    std::vector<std::string> trayNotices;
    std::vector<std::string> log;
};

class FakeModel final : public ShellModel {
public:
    void setMainWindowVisible(bool visible) override { log.push_back(visible ? "visible" : "hidden"); }
    void setAppInForeground(bool foreground) override {
        log.push_back(foreground ? "foreground" : "background");
    }
    void recordReopenRequest(bool hadVisibleWindows) override {
        log.push_back(hadVisibleWindows ? "reopen(visible)" : "reopen(none)");
    }
    void appScenePhaseChanged(std::string_view phase) override {
        log.push_back("phase " + std::string(phase));
    }
    void
    prepareForApplicationTermination(std::function<void(std::optional<std::string>)> completion) override {
        ++teardowns;
        pending = std::move(completion);
    }
    void markCleanApplicationExit() override { ++cleanExitMarks; }

    // Completes the running teardown.
    void finishTeardown(std::optional<std::string> failure) {
        auto completion = std::move(pending);
        pending = nullptr;
        completion(std::move(failure));
    }

    std::vector<std::string> log;
    int teardowns = 0;
    int cleanExitMarks = 0;
    std::function<void(std::optional<std::string>)> pending;
};

} // namespace quandrel::testing
