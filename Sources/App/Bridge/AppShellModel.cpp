#include "QuandrelMacApp/Bridge/MacUnifiedAppShellModel.hpp"

#include <vector>

namespace quandrel {

namespace {

// The model's background operations, its changes through the fan-out.
class MacUnifiedAppBackgroundPresenceModel final : public MacBackgroundPresenceModel {
public:
    MacUnifiedAppBackgroundPresenceModel(std::shared_ptr<MacUnifiedAppModel> model,
                                         std::shared_ptr<MacAppModelChanges> changes)
        : model_(std::move(model)), changes_(std::move(changes)) {}

    MacBackgroundPresentationSnapshot backgroundPresentation() const override {
        return model_->backgroundPresentation();
    }
    std::uint64_t subscribeWillChange(std::function<void()> willChange) override {
        return changes_->subscribe(std::move(willChange));
    }
    void unsubscribeWillChange(std::uint64_t token) override { changes_->unsubscribe(token); }
    void startScreen(const std::optional<MacBackgroundExactOwner>& expectedWorkspaceOwner) override {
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
    std::shared_ptr<MacUnifiedAppModel> model_;
    std::shared_ptr<MacAppModelChanges> changes_;
};

} // namespace

MacUnifiedAppShellModel::MacUnifiedAppShellModel(std::shared_ptr<MacUnifiedAppModel> model,
                                                 std::shared_ptr<MacAppModelChanges> changes)
    : model_(std::move(model)) {
    if (changes) {
        presence_ = std::make_shared<MacUnifiedAppBackgroundPresenceModel>(model_, std::move(changes));
    }
}

std::shared_ptr<MacAppModelChanges> MacAppModelChanges::attach(MacUnifiedAppModel& model) {
    auto changes = std::make_shared<MacAppModelChanges>();
    auto forward = [weak = std::weak_ptr<MacAppModelChanges>(changes)] {
        if (const auto self = weak.lock()) {
            self->willChange();
        }
    };
    model.setWillChange(forward);
    model.firstRunFlow().setWillChange(forward);
    return changes;
}

std::uint64_t MacAppModelChanges::subscribe(std::function<void()> willChange) {
    const auto token = nextToken_++;
    subscribers_.emplace(token, std::move(willChange));
    return token;
}

void MacAppModelChanges::unsubscribe(std::uint64_t token) {
    subscribers_.erase(token);
}

void MacAppModelChanges::willChange() {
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
