#include "App/Bridge/AppShellModel.hpp"

#include <vector>

namespace quandrel {

namespace {

// The model's background operations, its changes through the fan-out.
class AppBackgroundPresenceModel final : public BackgroundPresenceModel {
public:
    AppBackgroundPresenceModel(std::shared_ptr<AppModel> model,
                                         std::shared_ptr<AppModelChanges> changes)
        : model_(std::move(model)), changes_(std::move(changes)) {}

    BackgroundPresentationSnapshot backgroundPresentation() const override {
        return model_->backgroundPresentation();
    }
    std::uint64_t subscribeWillChange(std::function<void()> willChange) override {
        return changes_->subscribe(std::move(willChange));
    }
    void unsubscribeWillChange(std::uint64_t token) override { changes_->unsubscribe(token); }
    void startScreen(const std::optional<BackgroundExactOwner>& expectedWorkspaceOwner) override {
        model_->startScreen(expectedWorkspaceOwner);
    }
    void dismissBackgroundInformationalStatus(const std::string& id) override {
        model_->dismissBackgroundInformationalStatus(id);
    }
    void recordBackgroundPanelTransition(const std::string& transition, bool isApproval) override {
        model_->recordBackgroundPanelTransition(transition, isApproval);
    }
    void recordBackgroundCardVisibility(const std::string& card, bool visible,
                                        const std::string& source) override {
        model_->recordBackgroundCardVisibility(card, visible, source);
    }

private:
    std::shared_ptr<AppModel> model_;
    std::shared_ptr<AppModelChanges> changes_;
};

} // namespace

AppShellModel::AppShellModel(std::shared_ptr<AppModel> model,
                                                 std::shared_ptr<AppModelChanges> changes)
    : model_(std::move(model)) {
    if (changes) {
        presence_ = std::make_shared<AppBackgroundPresenceModel>(model_, std::move(changes));
    }
}

std::shared_ptr<AppModelChanges> AppModelChanges::attach(AppModel& model) {
    auto changes = std::make_shared<AppModelChanges>();
    auto forward = [weak = std::weak_ptr<AppModelChanges>(changes)] {
        if (const auto self = weak.lock()) {
            self->willChange();
        }
    };
    model.setWillChange(forward);
    model.firstRunFlow().setWillChange(forward);
    return changes;
}

std::uint64_t AppModelChanges::subscribe(std::function<void()> willChange) {
    const auto token = nextToken_++;
    subscribers_.emplace(token, std::move(willChange));
    return token;
}

void AppModelChanges::unsubscribe(std::uint64_t token) {
    subscribers_.erase(token);
}

void AppModelChanges::willChange() {
    std::vector<std::function<void()>> due;
    due.reserve(subscribers_.size());
    for (const auto& [token, subscriber] : subscribers_) {
        due.push_back(subscriber);
    }
    for (const auto& subscriber : due) {
        subscriber();
    }
}

} // namespace quandrel
