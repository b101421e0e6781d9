#include "QuandrelMacApp/Shell/MacShellPorts.hpp"

namespace quandrel {

std::uint64_t MacShellWindow::addObserver(MacWindowEvent event, std::function<void()> observer) {
    const auto token = nextToken_++;
    observers_.emplace(token, std::make_pair(event, std::move(observer)));
    return token;
}

void MacShellWindow::removeObserver(std::uint64_t token) {
    observers_.erase(token);
}

void MacShellWindow::deliver(MacWindowEvent event) {
    // Keeps the window alive while its handlers run; they may drop it.
    const auto self = shared_from_this();
    if (const auto d = delegate()) {
        d->windowEvent(*this, event);
    }
    std::vector<std::function<void()>> due;
    for (const auto& [token, entry] : observers_) {
        if (entry.first == event) {
            due.push_back(entry.second);
        }
    }
    for (const auto& observer : due) {
        observer();
    }
}

void MacShellWindow::requestClose() {
    const auto self = shared_from_this();
    if (const auto d = delegate()) {
        if (!d->windowShouldClose(*this)) {
            return;
        }
    }
    deliver(MacWindowEvent::willClose);
    close();
}

void MacStartupSplashPresentation::play() {
    visible_ = true;
    if (changed_) {
        changed_();
    }
}

} // namespace quandrel
