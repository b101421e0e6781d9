#include "Platform/Text/DisplayText.hpp"
#include "App/Text/Strings.hpp"
#include "App/ViewModels/Home/HomeView.hpp"

#include <algorithm>

namespace quandrel {

namespace {

struct LayerRow {
    HomeLayerKind kind;
    int zIndex;
    std::optional<double> frameWidth;
    const char* identifier;
};

// The layer table in declaration order: stacking index and card width.
constexpr LayerRow layerRows[] = {
    {HomeLayerKind::journeyConflict, 20, 620, nullptr},
    {HomeLayerKind::controlDecision, 21, 620, nullptr},
    {HomeLayerKind::cameraDecision, 21, 620, nullptr},
    {HomeLayerKind::clipboardDecision, 21, 620, nullptr},
    {HomeLayerKind::workspaceRequest, 18, 580, nullptr},
    {HomeLayerKind::requestOutcome, 17, 580, nullptr},
    {HomeLayerKind::endWorkspaceConfirmation, 19, 580, nullptr},
    {HomeLayerKind::windowReturnConfirmation, 20, 620, nullptr},
    {HomeLayerKind::remoteHostEnded, 19, 580, nullptr},
    {HomeLayerKind::workspaceDisconnected, 19, 580, nullptr},
    {HomeLayerKind::cameraPermissionRecovery, 22, 560, "camera.permission.recovery"},
    {HomeLayerKind::notice, 16, 520, nullptr},
    {HomeLayerKind::clientFullscreenViewer, 30, std::nullopt, nullptr},
};

bool present(HomeLayerKind kind, const HomeLayerConditions& c) {
    switch (kind) {
    case HomeLayerKind::journeyConflict:
        // Hidden while any decision is pending; it comes once they are all gone.
        return c.journeyConflictNow && !c.showsControlDecisionSheet && !c.showsCameraDecisionSheet &&
               !c.showsClipboardDecisionSheet;
    case HomeLayerKind::controlDecision:
        return c.showsControlDecisionSheet;
    case HomeLayerKind::cameraDecision:
        return c.showsCameraDecisionSheet;
    case HomeLayerKind::clipboardDecision:
        return c.showsClipboardDecisionSheet;
    case HomeLayerKind::workspaceRequest:
        return c.showsWorkspaceRequestSheet;
    case HomeLayerKind::requestOutcome:
        return c.hasRequestOutcome;
    case HomeLayerKind::endWorkspaceConfirmation:
        return c.showsEndWorkspaceConfirmation;
    case HomeLayerKind::windowReturnConfirmation:
        return c.showsWindowReturnConfirmation;
    case HomeLayerKind::remoteHostEnded:
        return c.hasRemoteHostEndedPeerName;
    case HomeLayerKind::workspaceDisconnected:
        return c.hasWorkspaceDisconnectedPeerName;
    case HomeLayerKind::cameraPermissionRecovery:
        return c.cameraPermissionRecoveryPresented;
    case HomeLayerKind::notice:
        return c.hasNotice;
    case HomeLayerKind::clientFullscreenViewer:
        return c.isClientViewerFullScreen;
    }
    return false;
}

} // namespace

HomeView::HomeView() : HomeView(ModelPort{}) {}

HomeView::HomeView(ModelPort port) : port_(std::move(port)) {
    // One controller for the view's whole life.
    if (port_.application) {
        settingsWindow_ = SettingsWindowController::make(port_.application, Strings::commonSettings());
        settingsWindow_->setChanged([weak = std::weak_ptr<int>(lifetime_), this] {
            if (weak.lock()) {
                notifyChanged();
            }
        });
    }
}

HomeView::~HomeView() {
    if (settingsWindow_) {
        settingsWindow_->setChanged({});
    }
}

std::string_view toString(HomeView::IdleSurface surface) {
    switch (surface) {
    case HomeView::IdleSurface::home:
        return "home";
    case HomeView::IdleSurface::browse:
        return "browse";
    case HomeView::IdleSurface::waitingForMobile:
        return "waitingForMobile";
    }
    return "home";
}

std::string_view toString(HomeLayerKind kind) {
    switch (kind) {
    case HomeLayerKind::journeyConflict:
        return "journeyConflict";
    case HomeLayerKind::controlDecision:
        return "controlDecision";
    case HomeLayerKind::cameraDecision:
        return "cameraDecision";
    case HomeLayerKind::clipboardDecision:
        return "clipboardDecision";
    case HomeLayerKind::workspaceRequest:
        return "workspaceRequest";
    case HomeLayerKind::requestOutcome:
        return "requestOutcome";
    case HomeLayerKind::endWorkspaceConfirmation:
        return "endWorkspaceConfirmation";
    case HomeLayerKind::windowReturnConfirmation:
        return "windowReturnConfirmation";
    case HomeLayerKind::remoteHostEnded:
        return "remoteHostEnded";
    case HomeLayerKind::workspaceDisconnected:
        return "workspaceDisconnected";
    case HomeLayerKind::cameraPermissionRecovery:
        return "cameraPermissionRecovery";
    case HomeLayerKind::notice:
        return "notice";
    case HomeLayerKind::clientFullscreenViewer:
        return "clientFullscreenViewer";
    }
    return "notice";
}

std::string_view toString(HomeRoot::Surface surface) {
    switch (surface) {
    case HomeRoot::Surface::idleHomeUnderRequest:
        return "idleHomeUnderRequest";
    case HomeRoot::Surface::idleHome:
        return "idleHome";
    case HomeRoot::Surface::workspaceFlow:
        return "workspaceFlow";
    }
    return "idleHome";
}

void HomeView::notifyChanged() const {
    if (port_.viewChanged) {
        port_.viewChanged();
    }
}

bool HomeView::connectAnotherComputerHomeCardEnabled(const char* variable,
                                                               const std::vector<std::string>& arguments) {
    if (variable != nullptr && std::string_view(variable) == "1") {
        return true;
    }
    return std::find(arguments.begin(), arguments.end(), "-QUANDREL_SHOW_CONNECT_ANOTHER_COMPUTER") !=
           arguments.end();
}

HomeRoot::Surface HomeView::commercialSurface(const Inputs& inputs) const {
    // Two distinct idle branches: passing between them makes a fresh idle home, so
    // its entrance plays again.
    if (showsWorkspaceRequestSheet(inputs)) {
        return HomeRoot::Surface::idleHomeUnderRequest;
    }
    if (!inputs.workspaceStatus || *inputs.workspaceStatus == DesktopWorkspaceStatus::idle) {
        return HomeRoot::Surface::idleHome;
    }
    return HomeRoot::Surface::workspaceFlow;
}

HomeLayerConditions HomeView::layerConditions(const Inputs& inputs) const {
    HomeLayerConditions c;
    c.journeyConflictNow = journeyConflictNow(inputs).has_value();
    c.showsControlDecisionSheet = showsControlDecisionSheet(inputs);
    c.showsCameraDecisionSheet = showsCameraDecisionSheet(inputs);
    c.showsClipboardDecisionSheet = showsClipboardDecisionSheet(inputs);
    c.showsWorkspaceRequestSheet = showsWorkspaceRequestSheet(inputs);
    c.hasRequestOutcome = inputs.requestOutcomeStatusTitle.has_value();
    c.showsEndWorkspaceConfirmation = showsEndWorkspaceConfirmation_;
    c.showsWindowReturnConfirmation = showsWindowReturnConfirmation_;
    c.hasRemoteHostEndedPeerName = inputs.remoteHostEndedPeerName.has_value();
    c.hasWorkspaceDisconnectedPeerName = inputs.workspaceDisconnectedPeerName.has_value();
    c.cameraPermissionRecoveryPresented = inputs.cameraPermissionRecoveryPresented;
    c.hasNotice = inputs.notice.has_value();
    c.isClientViewerFullScreen = isClientViewerFullScreen_;
    return c;
}

std::vector<HomeLayer> HomeView::focusedLayers(const HomeLayerConditions& conditions) {
    std::vector<HomeLayer> layers;
    int order = 0;
    for (const auto& row : layerRows) {
        if (present(row.kind, conditions)) {
            HomeLayer layer;
            layer.kind = row.kind;
            layer.zIndex = row.zIndex;
            layer.order = order;
            layer.frameWidth = row.frameWidth;
            if (row.identifier != nullptr) {
                layer.accessibilityIdentifier = row.identifier;
            }
            layer.focused = row.kind != HomeLayerKind::clientFullscreenViewer;
            layers.push_back(layer);
        }
        ++order;
    }
    return layers;
}

bool HomeView::activeFocusedSheet(const HomeLayerConditions& conditions) {
    const auto layers = focusedLayers(conditions);
    return std::any_of(layers.begin(), layers.end(), [](const HomeLayer& layer) { return layer.focused; });
}

bool HomeView::backdropAnimates(const Inputs& inputs) const {
    return inputs.isAppInForeground && inputs.isMainWindowVisible && !settingsPresented() &&
           !activeFocusedSheet(layerConditions(inputs)) && !isClientViewerFullScreen_ &&
           (!inputs.workspaceStatus || *inputs.workspaceStatus == DesktopWorkspaceStatus::idle);
}

HomeRoot HomeView::root(const Inputs& inputs) const {
    HomeRoot root;
    root.surface = commercialSurface(inputs);
    const auto conditions = layerConditions(inputs);
    root.layers = focusedLayers(conditions);
    for (auto& layer : root.layers) {
        switch (layer.kind) {
        case HomeLayerKind::notice:
            layer.message = inputs.notice;
            break;
        case HomeLayerKind::requestOutcome:
            layer.message = inputs.requestOutcomeStatusTitle;
            break;
        case HomeLayerKind::remoteHostEnded:
            layer.message = inputs.remoteHostEndedPeerName;
            break;
        case HomeLayerKind::workspaceDisconnected:
            layer.message = inputs.workspaceDisconnectedPeerName;
            break;
        default:
            break;
        }
        // Peer names and notices may carry whatever a peer sent.
        if (layer.message) {
            layer.message = platform::displayText(*layer.message);
        }
    }
    root.activeFocusedSheet = activeFocusedSheet(conditions);
    root.blurRadius = root.activeFocusedSheet ? 3.2 : 0;
    root.scrimOpacity = root.activeFocusedSheet ? 0.24 : 0;
    root.animationDuration = inputs.reduceMotion ? 0 : 0.18;
    root.backdropAnimates = backdropAnimates(inputs);
    root.contentEnabled = !settingsPresented();
    root.showsSupportSuggestion = inputs.hasSupportSuggestion;
    root.titlebar.pill = titlebarStatusPill(statusPillInput(inputs), statusTitle(inputs), inputs.reduceMotion);
    root.titlebar.pill.opensDetail = statusOpensDetail(inputs);
    if (settingsAvailable(inputs) && !isClientViewerFullScreen_) {
        root.titlebar.settingsButton = HomeSettingsButton{};
        root.titlebar.settingsButton->toolTip = Strings::commonSettings();
    }
    return root;
}

void HomeView::playHomeEntrance() {
    if (!homeEntranceHidden_) {
        return;
    }
    if (!port_.mainQueue) {
        homeEntranceHidden_ = false;
        return;
    }
    // Both steps write the flag and nothing else; the second catches a first turn
    // that ran before the page was drawn.
    auto release = [weak = std::weak_ptr<int>(lifetime_), this] {
        if (weak.lock()) {
            homeEntranceHidden_ = false;
            notifyChanged();
        }
    };
    port_.mainQueue->async(release);
    port_.mainQueue->asyncAfter(2.0, release);
}

FocusedMessageFrame HomeView::focusedMessageFrame(double width) {
    FocusedMessageFrame frame;
    frame.width = width;
    return frame;
}

void HomeView::perform(const HomeAction& action, const Inputs& inputs) {
    switch (action.kind) {
    case HomeAction::Kind::startMobileWaiting:
        if (action.intent) {
            startMobileWaiting(*action.intent);
        }
        return;
    case HomeAction::Kind::browseNearbyComputers:
        // The card is disabled while a search runs: a second one never starts from it.
        if (!inputs.isSearching) {
            browseNearbyComputers();
        }
        return;
    case HomeAction::Kind::findNearbyComputers:
        if (!inputs.isSearching && port_.findNearbyComputers) {
            port_.findNearbyComputers();
        }
        return;
    case HomeAction::Kind::returnToIdleHome:
        returnToIdleHome();
        return;
    case HomeAction::Kind::requestWorkspace:
        if (port_.requestWorkspace) {
            port_.requestWorkspace(action.deviceID, entryIntent_);
        }
        return;
    case HomeAction::Kind::openSettings:
        if (settingsAvailable(inputs) && !isClientViewerFullScreen_) {
            openSettingsFromButton();
        }
        return;
    case HomeAction::Kind::showStatusDetail:
        if (statusOpensDetail(inputs) && port_.showServiceAttentionDetail) {
            port_.showServiceAttentionDetail();
        }
        return;
    }
}

} // namespace quandrel
