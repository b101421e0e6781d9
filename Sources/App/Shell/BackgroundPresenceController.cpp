#include "App/Shell/BackgroundPresenceController.hpp"

#include "App/Presentation/Background/BackgroundPopoverViews.hpp"

#include <algorithm>
#include <cmath>

namespace quandrel {

namespace {

struct HeightLimits {
    double minimum;
    double maximum;
};

HeightLimits approvalLimits(const BackgroundApprovalPresentation& approval) {
    if (approval.kind == BackgroundApprovalKind::camera) {
        return {140, 620};
    }
    return approval.challenge ? HeightLimits{200, 460} : HeightLimits{140, 440};
}

constexpr HeightLimits noticeLimits{120, 340};
constexpr double noticeHeightWithoutContent = 220;

bool contains(const ShellRect& rect, double x, double y) {
    return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
}

} // namespace

BackgroundPresenceController::BackgroundPresenceController(std::function<void(bool)> openMainWindow,
                                                                 std::function<void()> quit)
    : openMainWindow_(std::move(openMainWindow)), quit_(std::move(quit)) {}

BackgroundPresenceController::BackgroundPresenceController(Ports ports,
                                                                 std::function<void(bool)> openMainWindow,
                                                                 std::function<void()> quit)
    : openMainWindow_(std::move(openMainWindow)), quit_(std::move(quit)), ports_(std::move(ports)) {
    if (!ports_.statusItem || !ports_.popover || !ports_.approvalPanel || !ports_.informationalPanel ||
        !ports_.environment || !ports_.mainQueue) {
        // Half a set of ports draws nothing rather than part of the presence.
        ports_ = Ports{};
    }
}

std::shared_ptr<BackgroundPresenceController>
BackgroundPresenceController::make(Ports ports, std::function<void(bool)> openMainWindow,
                                      std::function<void()> quit) {
    auto controller = std::make_shared<BackgroundPresenceController>(
        std::move(ports), std::move(openMainWindow), std::move(quit));
    controller->start();
    return controller;
}

BackgroundPresenceController::~BackgroundPresenceController() {
    if (presenceModel_ && modelSubscription_) {
        presenceModel_->unsubscribeWillChange(*modelSubscription_);
    }
}

void BackgroundPresenceController::later(std::function<void(BackgroundPresenceController&)> body,
                                            double seconds) {
    auto job = [weak = weak_from_this(), body = std::move(body)] {
        if (const auto self = weak.lock()) {
            body(*self);
        }
    };
    if (seconds > 0) {
        ports_.mainQueue->asyncAfter(seconds, std::move(job));
    } else {
        ports_.mainQueue->async(std::move(job));
    }
}

void BackgroundPresenceController::start() {
    if (started_ || !wired()) {
        return;
    }
    started_ = true;
    const std::weak_ptr<BackgroundPresenceController> weak = weak_from_this();
    ports_.statusItem->setAction([weak] {
        if (const auto self = weak.lock()) {
            self->toggleStatusPopover();
        }
    });
    ports_.popover->setDidClose([weak] {
        if (const auto self = weak.lock()) {
            self->popoverDidClose();
        }
    });
    // An approval is answered only through its buttons.
    ports_.approvalPanel->setCancelHandler([weak] {
        if (const auto self = weak.lock()) {
            self->ports_.environment->beep();
        }
    });
    ports_.informationalPanel->setCancelHandler([weak] {
        const auto self = weak.lock();
        if (!self || !self->presenceModel_) {
            return;
        }
        const auto model = self->presenceModel_;
        if (const auto status = model->backgroundPresentation().informationalStatus) {
            model->dismissBackgroundInformationalStatus(status->id());
        }
    });
}

void BackgroundPresenceController::setModel(std::shared_ptr<ShellModel> model) {
    model_ = std::move(model);
    setPresenceModel(model_ ? model_->backgroundPresenceModel() : nullptr);
}

void BackgroundPresenceController::setPresenceModel(std::shared_ptr<BackgroundPresenceModel> model) {
    if (presenceModel_ && modelSubscription_) {
        presenceModel_->unsubscribeWillChange(*modelSubscription_);
    }
    modelSubscription_.reset();
    presenceModel_ = std::move(model);
    bindModel();
}

void BackgroundPresenceController::bindModel() {
    if (!wired()) {
        return;
    }
    start();
    renderGate_.reset();
    renderedStatusItemState_.reset();
    ports_.popover->clearContent();
    if (presenceModel_) {
        // The hop lets the model finish its change before it is read.
        modelSubscription_ = presenceModel_->subscribeWillChange([weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->later([](BackgroundPresenceController& controller) { controller.refresh(false); });
            }
        });
    }
    refresh(true);
}

void BackgroundPresenceController::refresh(bool forceLayout) {
    if (!wired() || !presenceModel_) {
        return;
    }
    start();
    const auto snapshot = presenceModel_->backgroundPresentation();
    if (renderGate_.shouldRender(snapshot)) {
        updateStatusItem(snapshot.statusItemState);
        updatePopoverContent(snapshot);
        updatePanelContent(snapshot);
    } else if (!forceLayout) {
        return;
    }
    if (ports_.popover->isShown()) {
        // The notice's timeout keeps running.
        hidePanel(*ports_.approvalPanel);
        hidePanel(*ports_.informationalPanel);
        return;
    }
    if (snapshot.showsApprovalPanel()) {
        showApprovalPanel(snapshot.approval);
    } else {
        hidePanel(*ports_.approvalPanel);
    }
    if (snapshot.showsInformationalPanel() && snapshot.informationalStatus->id() != panelTimedOutID_) {
        showInformationalPanel(snapshot.informationalStatus);
    } else {
        hidePanel(*ports_.informationalPanel);
        cancelNoticeTimeout();
    }
}

void BackgroundPresenceController::updateStatusItem(BackgroundStatusItemState state) {
    if (renderedStatusItemState_ == state || !ports_.statusItem->hasButton()) {
        return;
    }
    renderedStatusItemState_ = state;
    const auto look = menuBarStateLook(state);
    ports_.statusItem->setImage(look.symbol, look.title);
    ports_.statusItem->setAccessibilityLabel(look.accessibilityLabel);
    ports_.statusItem->setToolTip(look.toolTip);
}

void BackgroundPresenceController::updatePopoverContent(
    const BackgroundPresentationSnapshot& snapshot) {
    const std::weak_ptr<BackgroundPresenceController> weak = weak_from_this();
    const auto closingThen = [weak](std::function<void(BackgroundPresenceController&)> body) {
        return [weak, body = std::move(body)] {
            if (const auto self = weak.lock()) {
                self->ports_.popover->performClose();
                body(*self);
            }
        };
    };
    TrayPopoverActions actions;
    actions.openMainWindow = closingThen([](BackgroundPresenceController& self) {
        if (self.openMainWindow_) {
            self.openMainWindow_(false);
        }
    });
    actions.openSettings = closingThen([](BackgroundPresenceController& self) {
        if (self.openMainWindow_) {
            self.openMainWindow_(true);
        }
    });
    actions.quit = closingThen([](BackgroundPresenceController& self) {
        if (self.quit_) {
            self.quit_();
        }
    });
    actions.startScreen = [weak](const BackgroundExactOwner& owner) {
        if (const auto self = weak.lock()) {
            self->startScreenFromPopover(owner);
        }
    };
    ports_.popover->setContent(snapshot, TrayPopover::preferredHeight(snapshot), std::move(actions));
}

void BackgroundPresenceController::updatePanelContent(const BackgroundPresentationSnapshot& snapshot) {
    ports_.approvalPanel->setContent(snapshot);
    ports_.informationalPanel->setContent(snapshot);
}

void BackgroundPresenceController::showApprovalPanel(
    const std::optional<BackgroundApprovalPresentation>& approval) {
    if (!approval) {
        return;
    }
    auto& panel = *ports_.approvalPanel;
    panelSources_[&panel] = std::string(toString(approval->kind));
    const auto limits = approvalLimits(*approval);
    const auto fitting = panel.fittingHeight();
    const double height =
        fitting ? std::min(limits.maximum, std::max(limits.minimum, std::ceil(*fitting))) : limits.minimum;
    const auto frame = approval->kind == BackgroundApprovalKind::camera
                           ? bottomRightFrame(panelWidth, height)
                           : topRightFrame(panelWidth, height);
    showPanel(panel, frame);
}

void BackgroundPresenceController::showInformationalPanel(
    const std::optional<BackgroundInformationalStatus>& status) {
    if (!status) {
        return;
    }
    auto& panel = *ports_.informationalPanel;
    panelSources_[&panel] = std::string(toString(status->kind));
    const auto fitting = panel.fittingHeight();
    const double height =
        fitting ? std::min(noticeLimits.maximum, std::max(noticeLimits.minimum, std::ceil(*fitting)))
                : std::min(noticeLimits.maximum, noticeHeightWithoutContent);
    showPanel(panel, topRightFrame(panelWidth, height));
    scheduleNoticeTimeout(status->id());
}

void BackgroundPresenceController::scheduleNoticeTimeout(const std::string& id) {
    // Showing the same notice again does not restart its time.
    if (timedInformationalID_ == id) {
        return;
    }
    cancelNoticeTimeout();
    timedInformationalID_ = id;
    const auto generation = noticeTimeoutGeneration_;
    later(
        [generation, id](BackgroundPresenceController& self) {
            if (self.noticeTimeoutGeneration_ != generation || !self.presenceModel_) {
                return;
            }
            // Only the panel goes: the notice stays in the popover and the home until dismissed.
            self.panelTimedOutID_ = id;
            self.hidePanel(*self.ports_.informationalPanel);
        },
        noticeTimeoutSeconds);
}

void BackgroundPresenceController::cancelNoticeTimeout() {
    ++noticeTimeoutGeneration_;
    timedInformationalID_.reset();
}

void BackgroundPresenceController::recordTransition(BackgroundPanelPort& panel,
                                                       const std::string& transition) {
    if (presenceModel_) {
        presenceModel_->recordBackgroundPanelTransition(transition, isApproval(panel));
    }
}

void BackgroundPresenceController::recordVisibility(BackgroundPanelPort& panel, bool visible) {
    if (!presenceModel_) {
        return;
    }
    const auto source = panelSources_.find(&panel);
    presenceModel_->recordBackgroundCardVisibility(isApproval(panel) ? "approval" : "informational", visible,
                                                   source == panelSources_.end() ? "none" : source->second);
}

void BackgroundPresenceController::showPanel(BackgroundPanelPort& panel, const ShellRect& frame) {
    const bool wasVisible = panel.isVisible();
    const bool hideWasRunning = panel.transitionGate.show();
    const bool reduceMotion = ports_.environment->reduceMotion();
    panel.setFrame(frame);
    if (wasVisible) {
        if (hideWasRunning) {
            recordTransition(panel, "hide_interrupted");
            panel.animate(reduceMotion ? 0 : restoreSeconds, false, 1.0, std::nullopt, nullptr);
        }
        panel.orderFrontRegardless();
        return;
    }
    recordTransition(panel, "shown");
    if (reduceMotion) {
        panel.setAlphaValue(1);
        panel.orderFrontRegardless();
        recordVisibility(panel, true);
        return;
    }
    panel.setAlphaValue(0);
    auto start = frame;
    start.y += fadeInOffset; // below its place, in top-left coordinates
    panel.setFrame(start);
    panel.orderFrontRegardless();
    recordVisibility(panel, true);
    panel.animate(fadeInSeconds, true, 1.0, frame, nullptr);
}

void BackgroundPresenceController::hidePanel(BackgroundPanelPort& panel) {
    if (!panel.isVisible()) {
        return;
    }
    const auto token = panel.transitionGate.beginHide();
    if (!token) {
        return;
    }
    recordTransition(panel, "hide_started");
    auto* const target = &panel;
    const auto finish = [target, token = *token](BackgroundPresenceController& self, bool recordStale) {
        auto& panel = *target;
        if (panel.transitionGate.finishHide(token)) {
            panel.orderOut();
            panel.setAlphaValue(1);
            self.recordVisibility(panel, false);
        } else if (recordStale) {
            self.recordTransition(panel, "stale_hide_ignored");
        }
    };
    if (ports_.environment->reduceMotion()) {
        finish(*this, false);
        return;
    }
    // The panels live as long as the controller, so the completion may name them.
    panel.animate(fadeOutSeconds, false, 0.0, std::nullopt, [weak = weak_from_this(), finish] {
        if (const auto self = weak.lock()) {
            finish(*self, true);
        }
    });
}

void BackgroundPresenceController::toggleStatusPopover() {
    if (!wired() || !ports_.statusItem->hasButton()) {
        return;
    }
    start();
    if (ports_.popover->isShown()) {
        ports_.popover->performClose();
        return;
    }
    refresh(true);
    hidePanel(*ports_.approvalPanel);
    hidePanel(*ports_.informationalPanel);
    ports_.popover->show();
    ports_.environment->activateWithoutForcing();
}

void BackgroundPresenceController::popoverDidClose() {
    refresh(true);
}

void BackgroundPresenceController::startScreenFromPopover(const BackgroundExactOwner& owner) {
    const bool animates = ports_.popover->animates();
    ports_.popover->setAnimates(false);
    ports_.popover->performClose();
    ports_.popover->setAnimates(animates);
    later([owner](BackgroundPresenceController& self) {
        if (self.presenceModel_) {
            self.presenceModel_->startScreen(owner);
        }
    });
}

void BackgroundPresenceController::screenEnvironmentChanged(
    const std::shared_ptr<ShellWindow>& changedWindow) {
    if (!wired()) {
        return;
    }
    if (changedWindow) {
        const auto main = mainWindow_.lock();
        if (!main || main != changedWindow) {
            return;
        }
    }
    const auto generation = ++screenRefreshGeneration_;
    later(
        [generation](BackgroundPresenceController& self) {
            if (self.screenRefreshGeneration_ != generation) {
                return;
            }
            self.refresh(true);
        },
        screenDebounceSeconds);
}

void BackgroundPresenceController::activeSpaceChanged() {
    refresh(true);
}

ShellRect BackgroundPresenceController::activeArea() const {
    const auto screens = ports_.environment ? ports_.environment->screens() : std::vector<ShellScreen>{};
    std::optional<ShellScreen> active;
    if (const auto main = mainWindow_.lock(); main && main->isVisible()) {
        const auto frame = main->frame();
        for (const auto& screen : screens) {
            if (contains(screen.frame, frame.midX(), frame.midY())) {
                active = screen;
                break;
            }
        }
    }
    if (!active) {
        if (const auto pointer = ports_.environment ? ports_.environment->pointerLocation() : std::nullopt) {
            for (const auto& screen : screens) {
                if (contains(screen.frame, pointer->first, pointer->second)) {
                    active = screen;
                    break;
                }
            }
        }
    }
    if (!active && ports_.environment) {
        if (const auto primary = ports_.environment->primaryScreen(); primary && *primary < screens.size()) {
            active = screens[*primary];
        }
    }
    if (!active && !screens.empty()) {
        active = screens.front();
    }
    if (!active) {
        return fallbackArea;
    }
    const auto& visible = active->visibleFrame;
    if (visible.width > usableAreaMinimum && visible.height > usableAreaMinimum) {
        return visible;
    }
    const auto& full = active->frame;
    return {full.x + edgeInset, full.y + edgeInset, full.width - 2 * edgeInset, full.height - 2 * edgeInset};
}

ShellRect BackgroundPresenceController::topRightFrame(double width, double height) const {
    const auto area = activeArea();
    const double x = std::max(area.x + edgeInset, area.x + area.width - width - edgeInset);
    return {x, area.y + edgeInset, std::min(width, area.width - 2 * edgeInset),
            std::min(height, area.height - 2 * edgeInset)};
}

ShellRect BackgroundPresenceController::bottomRightFrame(double width, double height) const {
    const auto area = activeArea();
    const double x = std::max(area.x + edgeInset, area.x + area.width - width - edgeInset);
    const double shownHeight = std::min(height, area.height - 2 * edgeInset);
    return {x, area.y + area.height - edgeInset - shownHeight, std::min(width, area.width - 2 * edgeInset),
            shownHeight};
}

} // namespace quandrel
