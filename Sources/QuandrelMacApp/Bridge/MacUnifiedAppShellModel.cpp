#include "QuandrelMacApp/Bridge/MacUnifiedAppShellModel.hpp"

#include <vector>

namespace quandrel {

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
