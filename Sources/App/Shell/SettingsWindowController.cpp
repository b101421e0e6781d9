#include "App/Shell/SettingsWindowController.hpp"

#include <algorithm>

namespace quandrel {

std::shared_ptr<SettingsWindowController>
SettingsWindowController::make(std::shared_ptr<ShellApplication> application, std::string title) {
    return std::shared_ptr<SettingsWindowController>(
        new SettingsWindowController(std::move(application), std::move(title)));
}

void SettingsWindowController::setPresented(bool presented) {
    if (isPresented_ == presented) {
        return;
    }
    isPresented_ = presented;
    if (changed_) {
        changed_();
    }
}

void SettingsWindowController::present(OwnerProvider owner, ContentBuilder content) {
    if (window_) {
        showIfOwnerVisible();
        return;
    }
    if (isPresented_) {
        return;
    }
    ++generation_;
    setPresented(true);
    materialize(std::move(owner), std::move(content), generation_, 0);
}

ShellRect SettingsWindowController::placement(const ShellRect& owner,
                                                    const std::optional<ShellRect>& visibleFrame) {
    double x = owner.midX() - width / 2;
    double y = owner.midY() - height / 2;
    if (visibleFrame) {
        const auto& v = *visibleFrame;
        x = std::min(std::max(v.x, v.x + v.width - width), std::max(x, v.x));
        // Top-left coordinates: where the frame is lower than the window, it keeps to the bottom edge.
        y = std::min(std::max(y, v.y), v.y + v.height - height);
    }
    return {x, y, width, height};
}

void SettingsWindowController::materialize(OwnerProvider owner, ContentBuilder content,
                                              std::int64_t generation, int attempt) {
    if (!isPresented_ || generation != generation_) {
        return;
    }
    const auto ownerWindow = owner ? owner() : nullptr;
    if (!ownerWindow) {
        if (attempt >= maximumAttempts) {
            close(true);
            return;
        }
        application_->mainQueue().asyncAfter(
            retryInterval, [weak = weak_from_this(), owner = std::move(owner), content = std::move(content),
                            generation, attempt] {
                if (const auto self = weak.lock()) {
                    self->materialize(owner, content, generation, attempt + 1);
                }
            });
        return;
    }
    auto onClose = [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->close(true);
        }
    };
    auto built = content ? content(presentation_, std::move(onClose)) : nullptr;
    auto window = application_->makeSettingsWindow(title_, std::move(built));
    if (!window) {
        close(false);
        return;
    }
    window->setDelegate(weak_from_this());
    window->setFrame(placement(ownerWindow->frame(), ownerWindow->screenVisibleFrame()));
    window_ = window;
    ownerWindow_ = ownerWindow;
    observers_.push_back(ownerWindow->addObserver(WindowEvent::willClose, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->close(false);
        }
    }));
    observers_.push_back(ownerWindow->addObserver(WindowEvent::didBecomeKey, [weak = weak_from_this()] {
        if (const auto self = weak.lock(); self && self->ownerWindow()) {
            self->showIfOwnerVisible();
        }
    }));
    observers_.push_back(ownerWindow->addObserver(WindowEvent::didMiniaturize, [weak = weak_from_this()] {
        if (const auto self = weak.lock(); self && self->window_) {
            self->window_->orderOut();
        }
    }));
    showIfOwnerVisible();
}

void SettingsWindowController::showIfOwnerVisible() {
    const auto owner = ownerWindow();
    if (!isPresented_ || !owner || !window_) {
        return;
    }
    if (!owner->isVisible() || owner->isMiniaturized() || application_->isHidden()) {
        return;
    }
    if (window_->parentWindow() != owner) {
        owner->addChildWindow(window_);
    }
    window_->makeKeyAndOrderFront();
}

void SettingsWindowController::close(bool restoreOwnerFocus) {
    ++generation_;
    const auto owner = ownerWindow();
    if (owner) {
        for (const auto token : observers_) {
            owner->removeObserver(token);
        }
    }
    observers_.clear();
    const auto window = std::move(window_);
    window_ = nullptr;
    ownerWindow_.reset();
    if (window) {
        const bool restore = restoreOwnerFocus && window->isKey() && application_->isActive() &&
                             !application_->isHidden() && owner && owner->isVisible() &&
                             !owner->isMiniaturized();
        window->removeFromParent();
        window->setDelegate({});
        window->close();
        if (restore) {
            owner->makeKeyAndOrderFront();
        }
    }
    setPresented(false);
}

bool SettingsWindowController::windowShouldClose(ShellWindow& window) {
    if (window_ && window_.get() == &window) {
        close(true);
    }
    return false;
}

} // namespace quandrel
