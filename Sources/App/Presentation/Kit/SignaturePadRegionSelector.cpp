#include "App/Presentation/Kit/SignaturePadRegionSelector.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quandrel {

void SignaturePadRegionSelectorView::press(platform::Point point) {
    anchor_ = point;
    selection_.reset();
}

void SignaturePadRegionSelectorView::drag(platform::Point point) {
    if (!anchor_) {
        return;
    }
    // Not clamped to the panel: the pointer may leave it while the button is held.
    selection_ = platform::Rect{{std::min(point.x, anchor_->x), std::min(point.y, anchor_->y)},
                                {std::abs(point.x - anchor_->x), std::abs(point.y - anchor_->y)}};
}

void SignaturePadRegionSelectorView::release() {
    if (selection_ && selection_->size.width >= minimumSide && selection_->size.height >= minimumSide) {
        const auto selection = *selection_;
        if (onSelection_) {
            onSelection_(selection);
        }
        return;
    }
    anchor_.reset();
    selection_.reset();
}

void SignaturePadRegionSelectorView::cancel() {
    if (onCancel_) {
        onCancel_();
    }
}

platform::Rect SignaturePadRegionSelectorView::instructionRect(platform::Size bounds, platform::Size text) {
    return {{(bounds.width - text.width) * 0.5, instructionOffset - text.height}, text};
}

platform::Rect SignaturePadRegionSelectorView::labelRect(const platform::Rect& selection, platform::Size text) {
    return {{selection.origin.x + labelGap, selection.origin.y - labelGap - text.height}, text};
}

void SignaturePadRegionSelector::present(const std::vector<SignaturePadSelectorScreen>& targetScreens,
                                            std::function<void()> onCancel,
                                            std::function<void(const SignaturePadRegionSelection&)> onSelection) {
    dismiss();
    hideApplicationWindows();
    const auto session = ++session_;
    onCancel_ = std::move(onCancel);
    onSelection_ = std::move(onSelection);

    for (const auto& screen : targetScreens) {
        if (!screen.displayID) {
            continue; // no monitor name: nowhere to send the region
        }
        auto cancel = [this, session] {
            if (session != session_) {
                return;
            }
            auto callback = std::move(onCancel_);
            dismiss();
            if (callback) {
                callback();
            }
        };
        auto select = [this, session, screen](const platform::Rect& rect) {
            if (session == session_) {
                report(screen, rect);
            }
        };
        if (port_->makePanel(screen,
                             std::make_shared<SignaturePadRegionSelectorView>(std::move(cancel), std::move(select)))) {
            ++panelCount_;
        }
    }
    if (panelCount_ == 0) {
        restoreApplicationWindows();
        auto callback = std::move(onCancel_);
        onSelection_ = nullptr;
        ++session_;
        if (callback) {
            callback();
        }
        return;
    }
    port_->showPanels();
}

void SignaturePadRegionSelector::dismiss() {
    ++session_; // whatever the current panels still send is dropped
    if (panelCount_ > 0) {
        port_->removePanels();
        panelCount_ = 0;
    }
    restoreApplicationWindows();
}

void SignaturePadRegionSelector::report(const SignaturePadSelectorScreen& screen,
                                           const platform::Rect& viewRect) {
    auto cancel = std::move(onCancel_);
    auto select = std::move(onSelection_);
    // The panel covers its monitor at the monitor's origin: root = panel + origin.
    const platform::Rect rect{{viewRect.origin.x + screen.frame.origin.x, viewRect.origin.y + screen.frame.origin.y},
                              viewRect.size};
    const auto& bounds = screen.frame;
    const bool inside = rect.origin.x >= bounds.origin.x && rect.origin.y >= bounds.origin.y &&
                        rect.origin.x + rect.size.width <= bounds.origin.x + bounds.size.width &&
                        rect.origin.y + rect.size.height <= bounds.origin.y + bounds.size.height;
    if (!screen.displayID || *screen.displayID == 0 || !inside) {
        dismiss();
        if (cancel) {
            cancel();
        }
        return;
    }
    // Looked up while the overlay is still up, so what it covers stays as it was.
    const auto target = processIdentifier(rect, port_->onScreenWindows(), port_->ownProcessIdentifier());
    dismiss();
    if (select) {
        select({rect, *screen.displayID, target});
    }
}

std::optional<std::int32_t>
SignaturePadRegionSelector::processIdentifier(const platform::Rect& rect,
                                                 const std::optional<std::vector<platform::WindowListEntry>>& windows,
                                                 std::int32_t ownProcessIdentifier) {
    if (!windows) {
        return std::nullopt;
    }
    const platform::Point centre{rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2};
    for (const auto& entry : *windows) {
        if (!entry.ownerProcessID || *entry.ownerProcessID == ownProcessIdentifier || entry.layer != 0 ||
            (entry.alpha && *entry.alpha <= 0) || entry.bounds.size.width <= 1 || entry.bounds.size.height <= 1 ||
            !platform::contains(entry.bounds, centre)) {
            continue;
        }
        return entry.ownerProcessID;
    }
    return std::nullopt;
}

void SignaturePadRegionSelector::hideApplicationWindows() {
    // A list left from before is dropped, not restored.
    hiddenApplicationWindows_ = port_->visibleApplicationWindows();
    for (const auto& window : hiddenApplicationWindows_) {
        port_->hideWindow(window.id);
    }
}

void SignaturePadRegionSelector::restoreApplicationWindows() {
    const auto windows = std::exchange(hiddenApplicationWindows_, {});
    if (windows.empty()) {
        return;
    }
    for (const auto& window : windows) {
        port_->showWindow(window.id);
    }
    const auto main = std::find_if(windows.begin(), windows.end(),
                                   [](const auto& window) { return window.title == mainWindowTitle; });
    if (main != windows.end()) {
        port_->activateWindow(main->id);
    }
}

} // namespace quandrel
