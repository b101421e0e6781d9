#include "QuandrelMacApp/Bridge/MacUnifiedHomeViewBridge.hpp"

#include "QuandrelMacApp/Bridge/MacHomeSheetModelPort.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

#include <QCoreApplication>
#include <QVariantList>

#include <cstdlib>

namespace quandrel {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

MacUnifiedHomeView::ModelPort modelPort(const std::shared_ptr<MacUnifiedAppModel>& model) {
    // The service may come and go; each call looks for it at that moment.
    MacUnifiedHomeView::ModelPort port;
    port.resetJourneyConflictAcknowledgement = [model] { model->resetJourneyConflictAcknowledgement(); };
    port.findNearbyComputers = [model] { model->findNearbyComputers(); };
    port.revokeWorkspaceQRInvitation = [model] {
        if (const auto& service = model->workspaceService()) {
            service->revokeWorkspaceQRInvitation();
        }
    };
    port.makeWorkspaceQRInvitation =
        [model](std::optional<WorkspaceEntryIntent> intent) -> std::optional<WorkspaceQRInvitation> {
        if (const auto& service = model->workspaceService()) {
            return service->makeWorkspaceQRInvitation(intent);
        }
        return std::nullopt;
    };
    return port;
}

bool switchFromProcess() {
    std::vector<std::string> arguments;
    if (QCoreApplication::instance() != nullptr) {
        for (const auto& argument : QCoreApplication::arguments()) {
            arguments.push_back(argument.toStdString());
        }
    }
    return MacUnifiedHomeView::connectAnotherComputerHomeCardEnabled(
        std::getenv("QUANDREL_SHOW_CONNECT_ANOTHER_COMPUTER"), arguments);
}

} // namespace

MacUnifiedHomeViewBridge::MacUnifiedHomeViewBridge(std::shared_ptr<MacUnifiedAppModel> model,
                                                   std::shared_ptr<MacAppModelChanges> changes,
                                                   QObject* parent)
    : QObject(parent), model_(std::move(model)), changes_(std::move(changes)),
      connectAnotherComputer_(switchFromProcess()), view_(modelPort(model_)) {
    view_.setSheetPort(MacHomeSheetModelPort::sheetPort(model_));
    if (changes_) {
        subscription_ = changes_->subscribe([this] { scheduleChanged(); });
    }
    read();
}

MacUnifiedHomeViewBridge::~MacUnifiedHomeViewBridge() {
    if (changes_) {
        changes_->unsubscribe(subscription_);
    }
}

QVariantMap MacUnifiedHomeViewBridge::cardMap(const MacHomeTaskCard& card) {
    return {
        {"symbol", q(card.symbol)},
        {"tint", q(card.tint)},
        {"tintSoft", q(card.tintSoft)},
        {"title", q(card.title)},
        {"detail", q(card.detail)},
        {"actionTitle", q(card.actionTitle)},
        {"actionIdentifier", q(card.actionIdentifier)},
        {"rowForm", card.rowForm},
        {"enabled", card.enabled},
        {"entranceIndex", card.entranceIndex.value_or(-1)},
    };
}

QVariantMap MacUnifiedHomeViewBridge::idleHomeMap(const MacIdleHomePage& page) {
    QVariantList tools;
    for (const auto& card : page.tools) {
        tools.push_back(cardMap(card));
    }
    return {
        {"title", q(page.title)},
        {"summary", q(page.summary)},
        {"entranceHidden", page.entranceHidden},
        {"share", cardMap(page.share)},
        {"tools", tools},
        {"anotherComputer", page.anotherComputer ? QVariant(cardMap(*page.anotherComputer)) : QVariant()},
    };
}

MacUnifiedHomeView::Inputs MacUnifiedHomeViewBridge::inputs() const {
    MacUnifiedHomeView::Inputs inputs;
    inputs.isSearching = model_->isSearching();
    inputs.connectAnotherComputerHomeCardEnabled = connectAnotherComputer_;
    return inputs;
}

void MacUnifiedHomeViewBridge::read() {
    idleSurface_ = q(std::string(toString(view_.idleSurface())));
    idleHome_ = idleHomeMap(view_.idleHome(inputs()));
    waiting_.clear();
    if (const auto intent = view_.preparedEntryIntent()) {
        const auto task = MacUnifiedHomeView::intentTask(*intent);
        waiting_ = {{"symbol", q(task.symbol)},
                    {"title", q(task.title)},
                    {"detail", q(task.detail)},
                    {"backTitle", q(MacStrings::commonBack())},
                    {"hasInvitation", view_.mobileWaitingQRInvitation().has_value()}};
    }
    readSheets();
}

void MacUnifiedHomeViewBridge::scheduleChanged() {
    if (changePending_) {
        return;
    }
    changePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            changePending_ = false;
            read();
            emit changed();
        },
        Qt::QueuedConnection);
}

void MacUnifiedHomeViewBridge::activate(const QString& identifier) {
    const auto current = inputs();
    const auto action =
        MacUnifiedHomeView::actionForIdentifier(view_.idleHome(current), identifier.toStdString());
    if (!action) {
        return;
    }
    view_.perform(*action, current);
    scheduleChanged();
}

void MacUnifiedHomeViewBridge::returnToIdleHome() {
    view_.perform({HomeAction::Kind::returnToIdleHome, {}}, inputs());
    scheduleChanged();
}

void MacUnifiedHomeViewBridge::playHomeEntrance() {
    if (!view_.homeEntranceHidden()) {
        return;
    }
    view_.playHomeEntrance();
    scheduleChanged();
}

} // namespace quandrel
