#include "Platform/Text/DisplayText.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

#include <algorithm>

namespace quandrel {

namespace {

struct LayerRow {
    MacHomeLayerKind kind;
    int zIndex;
    std::optional<double> frameWidth;
    const char* identifier;
};

// The layer table in declaration order: stacking index and card width.
constexpr LayerRow layerRows[] = {
    {MacHomeLayerKind::journeyConflict, 20, 620, nullptr},
    {MacHomeLayerKind::controlDecision, 21, 620, nullptr},
    {MacHomeLayerKind::cameraDecision, 21, 620, nullptr},
    {MacHomeLayerKind::clipboardDecision, 21, 620, nullptr},
    {MacHomeLayerKind::workspaceRequest, 18, 580, nullptr},
    {MacHomeLayerKind::requestOutcome, 17, 580, nullptr},
    {MacHomeLayerKind::endWorkspaceConfirmation, 19, 580, nullptr},
    {MacHomeLayerKind::windowReturnConfirmation, 20, 620, nullptr},
    {MacHomeLayerKind::remoteHostEnded, 19, 580, nullptr},
    {MacHomeLayerKind::workspaceDisconnected, 19, 580, nullptr},
    {MacHomeLayerKind::cameraPermissionRecovery, 22, 560, "camera.permission.recovery"},
    {MacHomeLayerKind::notice, 16, 520, nullptr},
    {MacHomeLayerKind::clientFullscreenViewer, 30, std::nullopt, nullptr},
};

bool present(MacHomeLayerKind kind, const MacHomeLayerConditions& c) {
    switch (kind) {
    case MacHomeLayerKind::journeyConflict:
        // Hidden while any decision is pending; it comes once they are all gone.
        return c.journeyConflictNow && !c.showsControlDecisionSheet && !c.showsCameraDecisionSheet &&
               !c.showsClipboardDecisionSheet;
    case MacHomeLayerKind::controlDecision:
        return c.showsControlDecisionSheet;
    case MacHomeLayerKind::cameraDecision:
        return c.showsCameraDecisionSheet;
    case MacHomeLayerKind::clipboardDecision:
        return c.showsClipboardDecisionSheet;
    case MacHomeLayerKind::workspaceRequest:
        return c.showsWorkspaceRequestSheet;
    case MacHomeLayerKind::requestOutcome:
        return c.hasRequestOutcome;
    case MacHomeLayerKind::endWorkspaceConfirmation:
        return c.showsEndWorkspaceConfirmation;
    case MacHomeLayerKind::windowReturnConfirmation:
        return c.showsWindowReturnConfirmation;
    case MacHomeLayerKind::remoteHostEnded:
        return c.hasRemoteHostEndedPeerName;
    case MacHomeLayerKind::workspaceDisconnected:
        return c.hasWorkspaceDisconnectedPeerName;
    case MacHomeLayerKind::cameraPermissionRecovery:
        return c.cameraPermissionRecoveryPresented;
    case MacHomeLayerKind::notice:
        return c.hasNotice;
    case MacHomeLayerKind::clientFullscreenViewer:
        return c.isClientViewerFullScreen;
    }
    return false;
}

} // namespace

MacUnifiedHomeView::MacUnifiedHomeView() : MacUnifiedHomeView(ModelPort{}) {}

MacUnifiedHomeView::MacUnifiedHomeView(ModelPort port) : port_(std::move(port)) {
    // One controller for the view's whole life.
    if (port_.application) {
        settingsWindow_ = MacSettingsWindowController::make(port_.application, MacStrings::commonSettings());
        settingsWindow_->setChanged([weak = std::weak_ptr<int>(lifetime_), this] {
            if (weak.lock()) {
                notifyChanged();
            }
        });
    }
}

MacUnifiedHomeView::~MacUnifiedHomeView() {
    if (settingsWindow_) {
        settingsWindow_->setChanged({});
    }
}

std::string_view toString(MacUnifiedHomeView::IdleSurface surface) {
    switch (surface) {
    case MacUnifiedHomeView::IdleSurface::home:
        return "home";
    case MacUnifiedHomeView::IdleSurface::browse:
        return "browse";
    case MacUnifiedHomeView::IdleSurface::waitingForMobile:
        return "waitingForMobile";
    }
    return "home";
}

std::string_view toString(MacHomeLayerKind kind) {
    switch (kind) {
    case MacHomeLayerKind::journeyConflict:
        return "journeyConflict";
    case MacHomeLayerKind::controlDecision:
        return "controlDecision";
    case MacHomeLayerKind::cameraDecision:
        return "cameraDecision";
    case MacHomeLayerKind::clipboardDecision:
        return "clipboardDecision";
    case MacHomeLayerKind::workspaceRequest:
        return "workspaceRequest";
    case MacHomeLayerKind::requestOutcome:
        return "requestOutcome";
    case MacHomeLayerKind::endWorkspaceConfirmation:
        return "endWorkspaceConfirmation";
    case MacHomeLayerKind::windowReturnConfirmation:
        return "windowReturnConfirmation";
    case MacHomeLayerKind::remoteHostEnded:
        return "remoteHostEnded";
    case MacHomeLayerKind::workspaceDisconnected:
        return "workspaceDisconnected";
    case MacHomeLayerKind::cameraPermissionRecovery:
        return "cameraPermissionRecovery";
    case MacHomeLayerKind::notice:
        return "notice";
    case MacHomeLayerKind::clientFullscreenViewer:
        return "clientFullscreenViewer";
    }
    return "notice";
}

std::string_view toString(MacHomeRoot::Surface surface) {
    switch (surface) {
    case MacHomeRoot::Surface::idleHomeUnderRequest:
        return "idleHomeUnderRequest";
    case MacHomeRoot::Surface::idleHome:
        return "idleHome";
    case MacHomeRoot::Surface::workspaceFlow:
        return "workspaceFlow";
    }
    return "idleHome";
}

void MacUnifiedHomeView::notifyChanged() const {
    if (port_.viewChanged) {
        port_.viewChanged();
    }
}

bool MacUnifiedHomeView::connectAnotherComputerHomeCardEnabled(const char* variable,
                                                               const std::vector<std::string>& arguments) {
    if (variable != nullptr && std::string_view(variable) == "1") {
        return true;
    }
    return std::find(arguments.begin(), arguments.end(), "-QUANDREL_SHOW_CONNECT_ANOTHER_COMPUTER") !=
           arguments.end();
}

MacHomeRoot::Surface MacUnifiedHomeView::commercialSurface(const Inputs& inputs) const {
    // Two distinct idle branches: passing between them makes a fresh idle home, so
    // its entrance plays again.
    if (showsWorkspaceRequestSheet(inputs)) {
        return MacHomeRoot::Surface::idleHomeUnderRequest;
    }
    if (!inputs.workspaceStatus || *inputs.workspaceStatus == MacDesktopWorkspaceStatus::idle) {
        return MacHomeRoot::Surface::idleHome;
    }
    return MacHomeRoot::Surface::workspaceFlow;
}

MacHomeLayerConditions MacUnifiedHomeView::layerConditions(const Inputs& inputs) const {
    MacHomeLayerConditions c;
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

std::vector<MacHomeLayer> MacUnifiedHomeView::focusedLayers(const MacHomeLayerConditions& conditions) {
    std::vector<MacHomeLayer> layers;
    int order = 0;
    for (const auto& row : layerRows) {
        if (present(row.kind, conditions)) {
            MacHomeLayer layer;
            layer.kind = row.kind;
            layer.zIndex = row.zIndex;
            layer.order = order;
            layer.frameWidth = row.frameWidth;
            if (row.identifier != nullptr) {
                layer.accessibilityIdentifier = row.identifier;
            }
            layer.focused = row.kind != MacHomeLayerKind::clientFullscreenViewer;
            layers.push_back(layer);
        }
        ++order;
    }
    return layers;
}

bool MacUnifiedHomeView::activeFocusedSheet(const MacHomeLayerConditions& conditions) {
    const auto layers = focusedLayers(conditions);
    return std::any_of(layers.begin(), layers.end(), [](const MacHomeLayer& layer) { return layer.focused; });
}

bool MacUnifiedHomeView::backdropAnimates(const Inputs& inputs) const {
    return inputs.isAppInForeground && inputs.isMainWindowVisible && !settingsPresented() &&
           !activeFocusedSheet(layerConditions(inputs)) && !isClientViewerFullScreen_ &&
           (!inputs.workspaceStatus || *inputs.workspaceStatus == MacDesktopWorkspaceStatus::idle);
}

MacHomeRoot MacUnifiedHomeView::root(const Inputs& inputs) const {
    MacHomeRoot root;
    root.surface = commercialSurface(inputs);
    const auto conditions = layerConditions(inputs);
    root.layers = focusedLayers(conditions);
    for (auto& layer : root.layers) {
        switch (layer.kind) {
        case MacHomeLayerKind::notice:
            layer.message = inputs.notice;
            break;
        case MacHomeLayerKind::requestOutcome:
            layer.message = inputs.requestOutcomeStatusTitle;
            break;
        case MacHomeLayerKind::remoteHostEnded:
            layer.message = inputs.remoteHostEndedPeerName;
            break;
        case MacHomeLayerKind::workspaceDisconnected:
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
        root.titlebar.settingsButton = MacHomeSettingsButton{};
        root.titlebar.settingsButton->toolTip = MacStrings::commonSettings();
    }
    return root;
}

void MacUnifiedHomeView::playHomeEntrance() {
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

MacFocusedMessageFrame MacUnifiedHomeView::focusedMessageFrame(double width) {
    MacFocusedMessageFrame frame;
    frame.width = width;
    return frame;
}

void MacUnifiedHomeView::perform(const HomeAction& action, const Inputs& inputs) {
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
