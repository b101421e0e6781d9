#pragma once

// The application model behind the shell's model port, and the fan-out of its
// one will-change callback to everyone who draws from it.

#include "App/Model/AppModel.hpp"
#include "App/Shell/BackgroundPresenceController.hpp"
#include "App/Shell/ShellPorts.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace quandrel {

class AppModelChanges;

class AppShellModel final : public ShellModel {
public:
    // Without `changes` the model offers no background presence.
    explicit AppShellModel(std::shared_ptr<AppModel> model,
                                     std::shared_ptr<AppModelChanges> changes = nullptr);

    const std::shared_ptr<AppModel>& appModel() const { return model_; }

    void setMainWindowVisible(bool visible) override { model_->setMainWindowVisible(visible); }
    void setAppInForeground(bool foreground) override { model_->setAppInForeground(foreground); }
    void recordReopenRequest(bool hadVisibleWindows) override {
        model_->recordReopenRequest(hadVisibleWindows);
    }
    void appScenePhaseChanged(std::string_view phase) override { model_->appScenePhaseChanged(phase); }
    void
    prepareForApplicationTermination(std::function<void(std::optional<std::string>)> completion) override {
        model_->prepareForApplicationTermination(std::move(completion));
    }
    void markCleanApplicationExit() override { model_->markCleanApplicationExit(); }
    std::shared_ptr<BackgroundPresenceModel> backgroundPresenceModel() override { return presence_; }

private:
    std::shared_ptr<AppModel> model_;
    std::shared_ptr<BackgroundPresenceModel> presence_;
};

// The model and its first-run flow take one will-change callback each; this
// hands it to every subscriber. Main queue only.
class AppModelChanges {
public:
    // Installs itself as the model's and the flow's callback.
    static std::shared_ptr<AppModelChanges> attach(AppModel& model);

    std::uint64_t subscribe(std::function<void()> willChange);
    void unsubscribe(std::uint64_t token);
    void willChange();

private:
    std::uint64_t nextToken_ = 1;
    std::map<std::uint64_t, std::function<void()>> subscribers_;
};

} // namespace quandrel
