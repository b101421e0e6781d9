#include "App/Bridge/HomeViewBridge.hpp"
#include "App/Bridge/BridgeText.hpp"

#include <QPointer>
#include <QStringList>
#include <QVariantList>

namespace quandrel {

namespace {

using bridge_text::q;

QVariantMap hostButtonMap(const HostScreenButton& button) {
    return {{"action", q(std::string(toString(button.action)))},
            {"title", q(button.title)},
            {"role", q(button.role)},
            {"identifier", q(button.identifier)},
            {"enabled", button.enabled}};
}

QVariantMap tileMap(const HostScreenPresentation::TopologyTile& tile) {
    return {{"title", q(tile.title)}, {"tint", q(tile.tint)}, {"pending", tile.pending}};
}

QVariant arrangementMap(const std::optional<HostArrangementCard>& card) {
    if (!card) {
        return {};
    }
    QVariant picture;
    if (const auto& p = card->picture) {
        picture = QVariantMap{{"vertical", p->vertical},
                              {"spacing", p->spacing},
                              {"first", tileMap(p->first)},
                              {"arrowSymbol", q(p->arrowSymbol)},
                              {"last", tileMap(p->last)}};
    }
    return QVariantMap{{"title", q(card->title)},
                       {"detail", q(card->detail)},
                       {"picture", picture},
                       {"accessibilityIdentifier", q(card->accessibilityIdentifier)}};
}

const char* hintWord(HostScreenHint hint) {
    switch (hint) {
    case HostScreenHint::blockedByIncoming:
        return "blockedByIncoming";
    case HostScreenHint::unavailable:
        return "unavailable";
    case HostScreenHint::none:
        break;
    }
    return "none";
}

QVariantMap shareMap(const HostShareCard& card) {
    QVariantList modes;
    for (const auto& choice : card.modes) {
        modes.push_back(QVariantMap{{"mode", q(std::string(toString(choice.mode)))},
                                    {"title", q(choice.title)},
                                    {"identifier", q(choice.identifier)},
                                    {"selected", choice.selected}});
    }
    QVariantList buttons;
    for (const auto& button : card.buttons) {
        buttons.push_back(hostButtonMap(button));
    }
    QVariant summary;
    if (card.lockedSummary) {
        QStringList chips;
        for (const auto& chip : *card.lockedSummary) {
            chips.push_back(q(chip));
        }
        summary = chips;
    }
    QVariant liveness;
    if (card.livenessLine) {
        liveness = QVariantMap{{"text", q(card.livenessLine->text)}, {"stalled", card.livenessLine->stalled}};
    }
    QVariant row;
    if (const auto& r = card.statusRow) {
        row = QVariantMap{{"badgeTitle", q(r->badgeTitle)},
                          {"detail", q(r->detail)},
                          {"badgeInk", q(r->badgeInk)},
                          {"badgeFill", q(r->badgeFill)},
                          {"detailInk", q(r->detailInk)}};
    }
    QVariant guidance;
    if (const auto& g = card.guidance) {
        guidance = QVariantMap{{"title", q(g->title)}, {"detail", q(g->detail)}, {"button", hostButtonMap(g->button)}};
    }
    return {
        {"heading", q(card.heading)},
        {"detail", q(card.detail)},
        {"showsStatusBlock", card.showsStatusBlock},
        {"statusTitle", q(card.statusTitle)},
        {"statusDetail", q(card.statusDetail)},
        {"liveness", liveness},
        {"hint", hintWord(card.hint)},
        {"hintText", q(card.hintText)},
        {"lockedSummary", summary},
        {"shareModeTitle", q(card.shareModeTitle)},
        {"modes", modes},
        {"modesNote", q(card.modesNote)},
        {"setupEnabled", card.setupEnabled},
        {"setupOpacity", card.setupOpacity},
        {"statusRow", row},
        {"arrangement", arrangementMap(card.arrangement)},
        {"guidance", guidance},
        {"progressText", card.progressText ? QVariant(q(*card.progressText)) : QVariant()},
        {"buttons", buttons},
        {"windowReturnNote", q(card.windowReturnNote)},
    };
}

QVariantMap receiveMap(const HostReceiveCard& card) {
    QVariant actions;
    if (card.actions) {
        QVariantList buttons;
        for (const auto& button : card.actions->buttons) {
            buttons.push_back(QVariantMap{{"action", q(std::string(toString(button.action)))},
                                          {"title", q(button.title)},
                                          {"role", q(button.role)},
                                          {"identifier", q(button.identifier)}});
        }
        actions = QVariantMap{{"showsPurposePicker", card.actions->showsPurposePicker}, {"buttons", buttons}};
    }
    return {
        {"heading", q(card.heading)},
        {"detail", q(card.detail)},
        {"status", q(card.status)},
        {"statusDetail", q(card.statusDetail)},
        {"exclusiveNote", q(card.exclusiveNote)},
        {"showsActions", card.showsActions},
        {"actions", actions},
    };
}

} // namespace

QVariantMap HomeViewBridge::hostPageMap(const HostWorkspacePage& page) {
    return {
        {"title", q(page.title)},
        {"icon", q(page.icon)},
        {"fadeOnly", page.fadeOnly},
        {"share", shareMap(page.share)},
        {"receive", receiveMap(page.receive)},
    };
}

void HomeViewBridge::fillHostScreenInputs(HomeView::WorkspaceInputs& in) const {
    const auto& model = *model_;
    if (const auto& service = model.workspaceService()) {
        in.canStartHostScreen = service->canStartHostScreen();
        in.incomingMediaBlocksHostScreen = service->incomingMediaBlocksHostScreen();
        in.availableScreenModes = service->availableScreenModes();
        in.extendSupport = service->screenExtendSupport();
    }
    in.shareLiveness = model.shareLivenessModel().decision();
    in.screenModeBinding = model_->screenModeBinding().get();
    in.screenResolutionBinding = model_->screenResolutionBinding().get();
}

void HomeViewBridge::setUpHostWorkspace() {
    // The liveness decision is published apart from the model, with one listener:
    // this bridge's, for the host page and the screen status line alike. The guard
    // drops a call that comes after this bridge is gone.
    model_->shareLivenessModel().setWillChange([self = QPointer<HomeViewBridge>(this)] {
        if (self) {
            self->shareLivenessChanged();
        }
    });
}

void HomeViewBridge::shareLivenessChanged() {
    // Announced before the value changes: look once it has, and redraw only when
    // the page shows something else (a live share that keeps moving does not).
    if (livenessCheckPending_) {
        return;
    }
    livenessCheckPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            livenessCheckPending_ = false;
            const auto in = workspaceInputs();
            const auto previous = builtHost_;
            if (in.workspaceSnapshot) {
                builtHost_ = view_.hostWorkspaceMain(*in.workspaceSnapshot, in);
            } else {
                builtHost_.reset();
            }
            const auto liveness =
                HostScreenPresentation::livenessLabel(model_->shareLivenessModel().decision(), in.screenSnapshot);
            if (builtHost_ != previous || liveness != builtLiveness_) {
                scheduleChanged();
            }
        },
        Qt::QueuedConnection);
}

void HomeViewBridge::readHostWorkspace(const HomeView::WorkspaceInputs& in) {
    if (in.workspaceSnapshot) {
        builtHost_ = view_.hostWorkspaceMain(*in.workspaceSnapshot, in);
        hostWorkspace_ = hostPageMap(*builtHost_);
    } else {
        builtHost_.reset();
        hostWorkspace_ = {};
    }
}

void HomeViewBridge::pressHostPage(const QString& feature, const QString& action) {
    if (builtHost_ && view_.pressHostPage(feature.toStdString(), action.toStdString(), *builtHost_)) {
        scheduleChanged();
    }
}

void HomeViewBridge::pressHostReceive(const QString& action) {
    if (!builtHost_ || !builtHost_->receive.actions) {
        return;
    }
    const auto& actions = *builtHost_->receive.actions;
    for (const auto& button : actions.buttons) {
        if (q(std::string(toString(button.action))) == action) {
            view_.perform(button.action, actions);
            scheduleChanged();
            return;
        }
    }
}

} // namespace quandrel
