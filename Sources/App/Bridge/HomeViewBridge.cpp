#include "App/Bridge/HomeViewBridge.hpp"
#include "App/Bridge/BridgeText.hpp"

#include "App/Bridge/HomeSheetModelPort.hpp"
#include "App/Presentation/Home/ScreenPhasePresentation.hpp"

#include "App/Text/Strings.hpp"

#include <QCoreApplication>
#include <QVariantList>

#include <cstdlib>
#include <cstring>

namespace quandrel {

namespace {

using bridge_text::q;
using bridge_text::optionalText;

HomeView::ModelPort modelPort(const std::shared_ptr<AppModel>& model,
                                        const HomeViewBridge::Shell& shell) {
    // The service may come and go; each call looks for it at that moment.
    HomeView::ModelPort port;
    port.resetJourneyConflictAcknowledgement = [model] { model->resetJourneyConflictAcknowledgement(); };
    port.findNearbyComputers = [model] { model->findNearbyComputers(); };
    port.showServiceAttentionDetail = [model] { model->showServiceAttentionDetail(); };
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
    port.requestWorkspace = [model](const std::string& deviceID, std::optional<WorkspaceEntryIntent> hint) {
        model->requestWorkspace(deviceID, hint);
    };
    port.trustedDevices = [model]() -> std::vector<TrustedDevice> {
        if (const auto& service = model->workspaceService()) {
            return service->trustedDevices();
        }
        return {};
    };
    port.setTrustedDevices = [model](std::vector<TrustedDevice> devices) {
        model->setTrustedDevices(std::move(devices));
    };
    port.refreshLaunchAtLoginStatus = [model] { model->refreshLaunchAtLoginStatus(); };
    port.openBetaSupportReport = [weak = std::weak_ptr<AppModel>(model)] {
        if (const auto strong = weak.lock()) {
            strong->openBetaSupportReport();
        }
    };
    port.mainQueue = model->executor();
    port.application = shell.application;
    port.settingsContent = shell.settingsContent;
    return port;
}

bool switchFromProcess() {
    std::vector<std::string> arguments;
    if (QCoreApplication::instance() != nullptr) {
        for (const auto& argument : QCoreApplication::arguments()) {
            arguments.push_back(argument.toStdString());
        }
    }
    return HomeView::connectAnotherComputerHomeCardEnabled(
        std::getenv("QUANDREL_SHOW_CONNECT_ANOTHER_COMPUTER"), arguments);
}

QVariantMap headingMap(const HomeHeading& heading) {
    return {
        {"eyebrow", optionalText(heading.eyebrow)},
        {"title", q(heading.title)},
        {"summary", q(heading.summary)},
        {"titleSize", heading.titleSize},
        {"titleBold", heading.titleBold},
        {"titleRounded", heading.titleRounded},
        {"summaryMaximumWidth", heading.summaryMaximumWidth ? QVariant(*heading.summaryMaximumWidth) : QVariant()},
    };
}

QVariantMap iconMap(const HomeComputerIcon& icon) {
    return {{"symbol", q(icon.symbol)},
            {"tile", icon.tile},
            {"symbolSize", icon.symbolSize},
            {"cornerRadius", icon.cornerRadius}};
}

} // namespace

void HomeQRImageStore::setImage(std::uint64_t generation, QImage image) {
    const std::lock_guard lock(mutex_);
    generation_ = generation;
    image_ = std::move(image);
}

QImage HomeQRImageStore::image(std::uint64_t generation) const {
    const std::lock_guard lock(mutex_);
    return generation == generation_ ? image_ : QImage();
}

QImage HomeQRImageStore::toImage(const platform::GrayImage& bitmap) {
    if (bitmap.width == 0 || bitmap.height == 0 || bitmap.pixels.size() != bitmap.width * bitmap.height) {
        return {};
    }
    QImage image(int(bitmap.width), int(bitmap.height), QImage::Format_Grayscale8);
    for (std::size_t y = 0; y < bitmap.height; ++y) {
        std::memcpy(image.scanLine(int(y)), bitmap.pixels.data() + y * bitmap.width, bitmap.width);
    }
    return image;
}

QImage HomeQRImageProvider::requestImage(const QString& id, QSize* size, const QSize&) {
    bool ok = false;
    const auto generation = id.section(QLatin1Char('?'), 0, 0).toULongLong(&ok);
    QImage image = ok ? store_->image(generation) : QImage();
    if (size != nullptr) {
        *size = image.size();
    }
    return image;
}

HomeViewBridge::HomeViewBridge(std::shared_ptr<AppModel> model,
                                                   std::shared_ptr<AppModelChanges> changes,
                                                   QObject* parent, Shell shell)
    : QObject(parent), model_(std::move(model)), changes_(std::move(changes)),
      connectAnotherComputer_(switchFromProcess()), view_([&] {
          auto port = modelPort(model_, shell);
          port.viewChanged = [this] { scheduleChanged(); };
          return port;
      }()) {
    view_.setSheetPort(HomeSheetModelPort::sheetPort(model_));
    setUpWorkspace();
    setUpScreenStatus();
    setUpFeaturePanels();
    if (changes_) {
        subscription_ = changes_->subscribe([this] { scheduleChanged(); });
    }
    read();
}

HomeViewBridge::~HomeViewBridge() {
    if (changes_) {
        changes_->unsubscribe(subscription_);
    }
    model_->shareLivenessModel().setWillChange({});
    view_.setShowsSettings(false);
}

QVariantMap HomeViewBridge::cardMap(const HomeTaskCard& card) {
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

QVariantMap HomeViewBridge::idleHomeMap(const IdleHomePage& page) {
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

QVariantMap HomeViewBridge::waitingMap(const MobileWaitingPage& page) {
    QVariantList steps;
    for (const auto& step : page.steps) {
        QVariantMap chip;
        if (step.chip) {
            chip = {{"text", q(step.chip->text)},
                    {"fill", q(step.chip->fill)},
                    {"ink", q(step.chip->ink)},
                    {"showsDot", step.chip->showsDot}};
        }
        steps.push_back(QVariantMap{{"symbol", q(step.symbol)},
                                    {"style", q(step.style)},
                                    {"pulses", step.pulses},
                                    {"title", q(step.title)},
                                    {"detail", q(step.detail)},
                                    {"isLast", step.isLast},
                                    {"chip", step.chip ? QVariant(chip) : QVariant()}});
    }
    return {
        {"taskSymbol", q(page.taskSymbol)},
        {"taskTitle", q(page.taskTitle)},
        {"backTitle", q(page.backTitle)},
        {"showsCode", page.showsCode},
        {"codeSource", page.showsCode ? QStringLiteral("image://%1/%2")
                                            .arg(QString::fromLatin1(HomeQRImageProvider::name))
                                            .arg(page.qrImageGeneration)
                                      : QString()},
        {"codeAccessibilityLabel", q(page.codeAccessibilityLabel)},
        {"preparingTitle", q(page.preparingTitle)},
        {"isPreparing", page.isPreparing},
        {"unavailableDetail", optionalText(page.unavailableDetail)},
        {"deviceName", optionalText(page.deviceName)},
        {"autoRefresh", q(page.autoRefresh)},
        {"heading", q(page.heading)},
        {"subtitle", q(page.subtitle)},
        {"steps", steps},
        {"nearbyDetail", q(page.nearbyDetail)},
    };
}

QVariantMap HomeViewBridge::browseMap(const BrowsePage& page) {
    QVariantList rows;
    for (const auto& row : page.rows) {
        rows.push_back(QVariantMap{{"id", q(row.id)},
                                   {"displayName", q(row.displayName)},
                                   {"detail", q(row.detail)},
                                   {"icon", iconMap(row.icon)},
                                   {"unsupportedNote", optionalText(row.unsupportedNote)},
                                   {"connectTitle", q(row.connectTitle)},
                                   {"enabled", row.enabled},
                                   {"showsDivider", row.showsDivider},
                                   {"accessibilityIdentifier", q(row.accessibilityIdentifier)},
                                   {"accessibilityLabel", q(row.accessibilityLabel)}});
    }
    QVariant intentCard;
    if (page.intentCard) {
        const auto& card = *page.intentCard;
        intentCard = QVariantMap{{"symbol", q(card.symbol)},
                                 {"nextTitle", q(card.nextTitle)},
                                 {"title", q(card.title)},
                                 {"detail", q(card.detail)},
                                 {"nextDetail", q(card.nextDetail)},
                                 {"buttonTitle", q(card.buttonTitle)},
                                 {"buttonEnabled", card.buttonEnabled},
                                 {"buttonIdentifier", q(card.buttonIdentifier)},
                                 {"accessibilityIdentifier", q(card.accessibilityIdentifier)}};
    }
    return {
        {"heading", headingMap(page.heading)},
        {"intentCard", intentCard},
        {"rows", rows},
        {"emptySymbol", q(page.emptySymbol)},
        {"emptyTitle", q(page.emptyTitle)},
        {"emptyDetail", q(page.emptyDetail)},
        {"backTitle", q(page.backTitle)},
        {"searchTitle", q(page.searchTitle)},
        {"searchEnabled", page.searchEnabled},
        {"searchIdentifier", q(page.searchIdentifier)},
        {"accessibilityIdentifier", q(page.accessibilityIdentifier)},
        {"columnMaximumWidth", page.columnMaximumWidth},
    };
}

QVariantMap HomeViewBridge::rootMap(const HomeRoot& root) {
    QVariantList layers;
    for (const auto& layer : root.layers) {
        layers.push_back(QVariantMap{{"kind", q(std::string(toString(layer.kind)))},
                                     {"zIndex", layer.zIndex},
                                     {"order", layer.order},
                                     {"frameWidth", layer.frameWidth ? QVariant(*layer.frameWidth) : QVariant()},
                                     {"accessibilityIdentifier", optionalText(layer.accessibilityIdentifier)},
                                     {"focused", layer.focused},
                                     {"message", optionalText(layer.message)}});
    }
    const auto& pill = root.titlebar.pill;
    QVariant settingsButton;
    if (const auto& button = root.titlebar.settingsButton) {
        settingsButton = QVariantMap{{"icon", q(button->icon)},
                                     {"size", button->size},
                                     {"toolTip", q(button->toolTip)},
                                     {"accessibilityIdentifier", q(button->accessibilityIdentifier)}};
    }
    return {
        {"surface", q(std::string(toString(root.surface)))},
        {"layers", layers},
        {"activeFocusedSheet", root.activeFocusedSheet},
        {"blurRadius", root.blurRadius},
        {"scrimOpacity", root.scrimOpacity},
        {"animationDuration", root.animationDuration},
        {"fadeDuration", root.fadeDuration},
        {"backdropAnimates", root.backdropAnimates},
        {"contentEnabled", root.contentEnabled},
        {"minimumWidth", root.minimumWidth},
        {"minimumHeight", root.minimumHeight},
        {"showsSupportSuggestion", root.showsSupportSuggestion},
        {"pill", QVariantMap{{"title", q(pill.title)},
                             {"tone", q(std::string(toString(pill.tone)))},
                             {"toneColor", q(pill.toneColor)},
                             {"background", q(pill.background)},
                             {"backgroundOpacity", pill.backgroundOpacity},
                             {"textColor", q(pill.textColor)},
                             {"dotBreathes", pill.dotBreathes},
                             {"opensDetail", pill.opensDetail},
                             {"accessibilityIdentifier", q(pill.accessibilityIdentifier)}}},
        {"settingsButton", settingsButton},
    };
}

HomeView::Inputs HomeViewBridge::inputs() const {
    const auto& model = *model_;
    HomeView::Inputs inputs;
    inputs.isSearching = model.isSearching();
    inputs.reduceMotion = reduceMotion_;
    inputs.connectAnotherComputerHomeCardEnabled = connectAnotherComputer_;
    if (const auto& workspace = model.workspaceSnapshot()) {
        inputs.workspaceStatus = workspace->status;
        inputs.localRole = workspace->localRole;
    }
    inputs.screenPhase =
        ScreenPhasePresentation::pillPhase(inputs.localRole, model.screenSnapshot(), model.viewerSnapshot());
    if (const auto& service = model.workspaceService()) {
        inputs.canStartHostScreen = service->canStartHostScreen();
    }
    inputs.serviceAvailability = model.serviceAvailability();
    inputs.hasIdentityError = model.identityError().has_value();
    inputs.notice = model.notice();
    if (const auto& outcome = model.requestOutcome()) {
        inputs.requestOutcomeStatusTitle = outcome->statusTitle;
    }
    inputs.remoteHostEndedPeerName = model.remoteHostEndedPeerName();
    inputs.workspaceDisconnectedPeerName = model.workspaceDisconnectedPeerName();
    inputs.cameraPermissionRecoveryPresented = model.cameraPermissionRecoveryPresented();
    inputs.hasSupportSuggestion = model.supportSuggestion().has_value();
    inputs.isAppInForeground = model.isAppInForeground();
    inputs.isMainWindowVisible = model.isMainWindowVisible();
    inputs.home = model.home();
    inputs.sheets = HomeSheetModelPort::sheetState(model, view_);
    return inputs;
}

void HomeViewBridge::read() {
    const auto current = inputs();
    // A listener that became ready may now issue the code the page waits for.
    if (lastAvailability_ && *lastAvailability_ != current.serviceAvailability) {
        view_.serviceAvailabilityChanged();
    }
    lastAvailability_ = current.serviceAvailability;
    readWorkspace(current);
    readScreenStatus(current);

    idleSurface_ = q(std::string(toString(view_.idleSurface())));
    idleHome_ = idleHomeMap(view_.idleHome(current));
    const auto waitingPage = view_.waitingForMobileSurface(current);
    if (const auto& image = view_.mobileWaitingQRCodeImage()) {
        if (qrImages_->image(view_.mobileWaitingQRImageGeneration()).isNull()) {
            qrImages_->setImage(view_.mobileWaitingQRImageGeneration(), HomeQRImageStore::toImage(*image));
        }
    } else {
        qrImages_->setImage(0, {});
    }
    waiting_ = waitingMap(waitingPage);
    browsePage_ = view_.browseDevicesSurface(current);
    browse_ = browseMap(browsePage_);
    root_ = rootMap(view_.root(current));
    readSheets();
    readCameraPurpose();
    readTaskPanels();
    readFeaturePanels();
}

void HomeViewBridge::scheduleChanged() {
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

void HomeViewBridge::setReduceMotion(bool reduceMotion) {
    if (reduceMotion_ == reduceMotion) {
        return;
    }
    reduceMotion_ = reduceMotion;
    scheduleChanged();
}

void HomeViewBridge::activate(const QString& identifier) {
    const auto current = inputs();
    const auto action =
        HomeView::actionForIdentifier(view_.idleHome(current), identifier.toStdString());
    if (!action) {
        return;
    }
    view_.perform(*action, current);
    scheduleChanged();
}

void HomeViewBridge::returnToIdleHome() {
    view_.perform({HomeAction::Kind::returnToIdleHome, {}, {}}, inputs());
    scheduleChanged();
}

void HomeViewBridge::playHomeEntrance() {
    if (!view_.homeEntranceHidden()) {
        return;
    }
    view_.playHomeEntrance();
    scheduleChanged();
}

void HomeViewBridge::connect(const QString& id) {
    const auto current = inputs();
    const auto page = view_.browseDevicesSurface(current);
    for (const auto& row : page.rows) {
        if (row.id == id.toStdString() && row.enabled) {
            view_.perform({HomeAction::Kind::requestWorkspace, {}, row.id}, current);
            scheduleChanged();
            return;
        }
    }
}

void HomeViewBridge::searchAgain() {
    const auto current = inputs();
    // The search button and the intent card's button are disabled while a search runs.
    if (current.home.isSearching) {
        return;
    }
    view_.perform({HomeAction::Kind::findNearbyComputers, {}, {}}, current);
    scheduleChanged();
}

void HomeViewBridge::openSettings() {
    view_.perform({HomeAction::Kind::openSettings, {}, {}}, inputs());
    scheduleChanged();
}

void HomeViewBridge::showStatusDetail() {
    view_.perform({HomeAction::Kind::showStatusDetail, {}, {}}, inputs());
    scheduleChanged();
}

void HomeViewBridge::openSettingsIfAvailable() {
    openSettingsRequested();
}

void HomeViewBridge::mobileWaitingAppeared() {
    view_.mobileWaitingAppeared();
    scheduleChanged();
}

void HomeViewBridge::mobileWaitingDisappeared() {
    view_.mobileWaitingDisappeared();
}

} // namespace quandrel
