#include "App/Bridge/MainWindowBridge.hpp"
#include "App/Bridge/BridgeText.hpp"

#include "App/Shell/QuandrelAppEntry.hpp"
#include "App/Text/Strings.hpp"

#include <QVariantList>

namespace quandrel {

namespace {

using bridge_text::q;

} // namespace

MainWindowBridge::MainWindowBridge(std::shared_ptr<AppModel> model,
                                         std::shared_ptr<AppModelChanges> changes, Actions actions,
                                         QObject* parent)
    : QObject(parent), model_(std::move(model)), changes_(std::move(changes)), actions_(std::move(actions)),
      texts_(interfaceTexts()), homeView_(new HomeViewBridge(model_, changes_, this, actions_.homeShell)),
      firstRunView_(new FirstRunFlowViewBridge(model_->firstRunFlow(), actions_.openURL, this)) {
    if (changes_) {
        subscription_ = changes_->subscribe([this] { scheduleChanged(); });
    }
    read();
}

MainWindowBridge::~MainWindowBridge() {
    if (changes_) {
        changes_->unsubscribe(subscription_);
    }
}

QVariantMap MainWindowBridge::interfaceTexts() {
    return {
        {"appName", q(Strings::appName())},
        {"appErrorTitle", q(Strings::appErrorTitle())},
        {"appErrorReopen", q(Strings::appErrorReopen())},
        {"commonQuit", q(Strings::commonQuit())},
        {"commonSettings", q(Strings::commonSettings())},
        {"settingsCheckUpdates", q(Strings::settingsCheckUpdates())},
        {"backgroundCloseHint", q(Strings::backgroundCloseHint())},
        {"homeTitle", q(Strings::homeTitle())},
        {"homeSummary", q(Strings::homeSummary())},
        {"commonBack", q(Strings::commonBack())},
        {"terminationCleanupTitle", q(Strings::terminationCleanupTitle())},
        {"terminationCleanupStayOpen", q(Strings::terminationCleanupStayOpen())},
    };
}

void MainWindowBridge::scheduleChanged() {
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

void MainWindowBridge::read() {
    const auto& model = *model_;
    const auto& flow = model.firstRunFlow();
    page_ = q(std::string(toString(mainContentPage(flow.isPresenting(), model.firstRunGateMayPresent()))));
    terminationPending_ = model.applicationTerminationPending();
    hasIdentityError_ = model.identityError().has_value();
    identityErrorMessage_ = q(model.identityError().value_or(Strings::appErrorReopen()));
    settingsEnabled_ = settingsCommandEnabled({model.applicationTerminationPending(),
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

void MainWindowBridge::quit() {
    if (actions_.quit) {
        actions_.quit();
    }
}

void MainWindowBridge::openSettings() {
    // The command is disabled then; a shortcut must not get round it.
    if (!settingsEnabled_) {
        return;
    }
    if (actions_.openSettings) {
        actions_.openSettings();
    }
}

void MainWindowBridge::checkForUpdates() {
    if (actions_.checkForUpdates) {
        actions_.checkForUpdates();
    }
}

void MainWindowBridge::closeMainWindow() {
    if (actions_.closeMainWindow) {
        actions_.closeMainWindow();
    }
}

} // namespace quandrel
