#include "App/Shell/ShellPorts.hpp"

namespace quandrel {

std::uint64_t ShellWindow::addObserver(WindowEvent event, std::function<void()> observer) {
    const auto token = nextToken_++;
    observers_.emplace(token, std::make_pair(event, std::move(observer)));
    return token;
}

void ShellWindow::removeObserver(std::uint64_t token) {
    observers_.erase(token);
}

void ShellWindow::deliver(WindowEvent event) {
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

void ShellWindow::requestClose() {
    const auto self = shared_from_this();
    if (const auto d = delegate()) {
        if (!d->windowShouldClose(*this)) {
            return;
        }
    }
    deliver(WindowEvent::willClose);
    close();
}

void StartupSplashPresentation::play() {
    visible_ = true;
    if (changed_) {
        changed_();
    }
}

} // namespace quandrel
