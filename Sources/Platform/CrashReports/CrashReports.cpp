#include "Platform/CrashReports/CrashReports.hpp"

#include <algorithm>

namespace quandrel::platform {

DiagnosticManager& DiagnosticManager::shared() {
    static DiagnosticManager manager;
    return manager;
}

void DiagnosticManager::addSubscriber(const std::shared_ptr<DiagnosticSubscriber>& subscriber) {
    std::lock_guard lock(mutex_);
    subscribers_.push_back(subscriber);
}

void DiagnosticManager::deliver(const std::vector<DiagnosticPayload>& payloads) {
    std::vector<std::shared_ptr<DiagnosticSubscriber>> live;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(subscribers_, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : subscribers_) {
            if (auto strong = weak.lock()) {
                live.push_back(std::move(strong));
            }
        }
    }
    for (const auto& subscriber : live) {
        subscriber->didReceive(payloads);
    }
}

} // namespace quandrel::platform
