#include "QuandrelMacApp/Bridge/MacMainWindowBridge.hpp"
#include "QuandrelMacApp/Bridge/MacBridgeText.hpp"

#include "QuandrelMacApp/Shell/QuandrelMacAppEntry.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"

#include <QVariantList>

namespace quandrel {

namespace {

using bridge_text::q;

} // namespace

MacMainWindowBridge::MacMainWindowBridge(std::shared_ptr<MacUnifiedAppModel> model,
                                         std::shared_ptr<MacAppModelChanges> changes, Actions actions,
                                         QObject* parent)
    : QObject(parent), model_(std::move(model)), changes_(std::move(changes)), actions_(std::move(actions)),
      texts_(interfaceTexts()), homeView_(new MacUnifiedHomeViewBridge(model_, changes_, this, actions_.homeShell)),
      firstRunView_(new MacFirstRunFlowViewBridge(model_->firstRunFlow(), actions_.openURL, this)) {
    if (changes_) {
        subscription_ = changes_->subscribe([this] { scheduleChanged(); });
    }
    read();
}

MacMainWindowBridge::~MacMainWindowBridge() {
    if (changes_) {
        changes_->unsubscribe(subscription_);
    }
}

QVariantMap MacMainWindowBridge::interfaceTexts() {
    return {
        {"appName", q(MacStrings::appName())},
        {"appErrorTitle", q(MacStrings::appErrorTitle())},
        {"appErrorReopen", q(MacStrings::appErrorReopen())},
        {"commonQuit", q(MacStrings::commonQuit())},
        {"commonSettings", q(MacStrings::commonSettings())},
        {"settingsCheckUpdates", q(MacStrings::settingsCheckUpdates())},
        {"backgroundCloseHint", q(MacStrings::backgroundCloseHint())},
        {"homeTitle", q(MacStrings::homeTitle())},
        {"homeSummary", q(MacStrings::homeSummary())},
        {"commonBack", q(MacStrings::commonBack())},
        {"terminationCleanupTitle", q(MacStrings::terminationCleanupTitle())},
        {"terminationCleanupStayOpen", q(MacStrings::terminationCleanupStayOpen())},
    };
}

void MacMainWindowBridge::scheduleChanged() {
    // Called before the change: read once the model's job has made it.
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

void MacMainWindowBridge::read() {
    const auto& model = *model_;
    const auto& flow = model.firstRunFlow();
    page_ = q(std::string(toString(macMainContentPage(flow.isPresenting(), model.firstRunGateMayPresent()))));
    terminationPending_ = model.applicationTerminationPending();
    hasIdentityError_ = model.identityError().has_value();
    identityErrorMessage_ = q(model.identityError().value_or(MacStrings::appErrorReopen()));
    settingsEnabled_ = macSettingsCommandEnabled({model.applicationTerminationPending(),
                                                  model.supportReportContext().has_value(),
                                                  flow.isPresenting(), model.firstRunGateMayPresent()});

    const auto home = model.home();
    QVariantList nearby;
    for (const auto& computer : home.nearbyComputers) {
        nearby.push_back(QVariantMap{{"id", q(computer.id)},
                                     {"displayName", q(computer.displayName)},
                                     {"detail", q(computer.detail)},
                                     {"canConnect", computer.canConnect}});
    }
    home_ = {
        {"statusTitle", q(home.statusTitle)},
        {"localName", q(home.localComputer.displayName)},
        {"availability", q(home.localComputer.availabilityText)},
        {"nextScreenConfiguration", q(home.localComputer.nextScreenConfiguration)},
        {"searchActionTitle", q(home.searchActionTitle)},
        {"isSearching", home.isSearching},
        {"nearby", nearby},
    };
    firstRunView_->refresh(page_ == QStringLiteral("firstRun"));
}

void MacMainWindowBridge::quit() {
    if (actions_.quit) {
        actions_.quit();
    }
}

void MacMainWindowBridge::openSettings() {
    // The command is disabled then; a shortcut must not get round it.
    if (!settingsEnabled_) {
        return;
    }
    if (actions_.openSettings) {
        actions_.openSettings();
    }
}

void MacMainWindowBridge::checkForUpdates() {
    if (actions_.checkForUpdates) {
        actions_.checkForUpdates();
    }
}

void MacMainWindowBridge::closeMainWindow() {
    if (actions_.closeMainWindow) {
        actions_.closeMainWindow();
    }
}

} // namespace quandrel
