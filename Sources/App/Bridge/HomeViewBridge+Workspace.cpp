#include "App/Bridge/HomeViewBridge.hpp"
#include "App/Bridge/BridgeText.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <QWindowStateChangeEvent>

namespace quandrel {

namespace {

using bridge_text::q;
using bridge_text::optionalText;

// A top-level window of the application as the viewer switches it. Linux has no
// immersive title bar to switch: the window manager draws the frame.
class QtViewerWindow final : public ViewerWindow {
public:
    explicit QtViewerWindow(QWindow* window) : window_(window) {}
    std::string title() const override { return window_ ? window_->title().toStdString() : std::string(); }
    bool isFullScreen() const override { return window_ && (window_->windowStates() & Qt::WindowFullScreen); }
    void toggleFullScreen() override {
        if (!window_) {
            return;
        }
        if (isFullScreen()) {
            window_->showNormal();
        } else {
            window_->showFullScreen();
        }
    }
    void setImmersiveTitlebar(bool) override {}

private:
    QPointer<QWindow> window_;
};

std::shared_ptr<ViewerWindow> wrap(QWindow* window) {
    return window ? std::make_shared<QtViewerWindow>(window) : nullptr;
}

QVariantMap buttonMap(const WorkspaceFlowButton& button) {
    return {{"title", q(button.title)},
            {"identifier", q(button.identifier)},
            {"action", q(std::string(toString(button.action)))},
            {"isDefault", button.isDefault}};
}

QVariant controlMap(const std::optional<ClientControlButton>& button) {
    if (!button) {
        return {};
    }
    const char* kind = button->kind == ClientControlButton::Kind::request  ? "request"
                       : button->kind == ClientControlButton::Kind::cancel ? "cancel"
                                                                               : "stop";
    return QVariantMap{{"kind", kind}, {"title", q(button->title)}, {"identifier", q(button->identifier)}};
}

QVariant cameraShareMap(const std::optional<ClientCameraShare>& share) {
    if (!share) {
        return {};
    }
    QVariantMap map{{"status", optionalText(share->status)}};
    if (share->action) {
        map["action"] = *share->action == ClientCameraShare::Action::share ? "share" : "stop";
        map["title"] = q(share->title);
        map["identifier"] = q(share->identifier);
    }
    return map;
}

QVariantMap chipMap(const FullscreenChip& chip) {
    return {{"title", q(chip.title)}, {"symbol", q(chip.symbol)}};
}

} // namespace

QVariantMap HomeViewBridge::workspaceFlowMap(const std::optional<WorkspaceFlowPage>& page) {
    if (!page) {
        return {{"kind", "none"}};
    }
    QVariantMap map{{"kind", q(std::string(toString(page->kind)))}};
    if (const auto& card = page->card) {
        map["card"] = QVariantMap{
            {"symbol", q(card->symbol)},
            {"eyebrow", q(card->eyebrow)},
            {"title", q(card->title)},
            {"challenge", optionalText(card->challenge)},
            {"detail", q(card->detail)},
            {"primary", card->primary ? QVariant(buttonMap(*card->primary)) : QVariant()},
            {"secondary", buttonMap(card->secondary)},
            {"showsProgress", card->showsProgress},
        };
    }
    return map;
}

QVariantMap HomeViewBridge::activePageMap(const ActiveWorkspacePage& page) {
    return {
        {"page", q(std::string(toString(page.page)))},
        {"fillsVisibleHeight", page.fillsVisibleHeight},
        {"columnMaximumWidth", page.columnMaximumWidth},
        {"animationDuration", page.animationDuration},
        {"accessibilityIdentifier", q(page.accessibilityIdentifier)},
        {"pageIdentifier", optionalText(page.pageIdentifier)},
        {"statusTitle", q(page.statusTitle)},
        {"statusIcon", q(page.statusIcon)},
        {"statusDetail", q(page.statusDetail)},
    };
}

QVariantMap HomeViewBridge::clientPageMap(const ClientWorkspacePage& page) {
    QVariant viewerButton;
    if (page.viewerButton) {
        viewerButton = QVariantMap{
            {"kind", page.viewerButton->kind == ClientViewerButton::Kind::fullScreen ? "fullScreen" : "reopen"},
            {"title", q(page.viewerButton->title)},
            {"identifier", q(page.viewerButton->identifier)}};
    }
    const auto& canvas = page.canvas;
    return {
        {"eyebrow", q(page.eyebrow)},
        {"title", q(page.title)},
        {"detail", q(page.detail)},
        {"pillIcon", q(page.pillIcon)},
        {"pillColor", q(page.pillColor)},
        {"pillTitle", q(page.pillTitle)},
        {"canvas", QVariantMap{{"showsPicture", canvas.showsPicture},
                               {"pictureRevealed", canvas.pictureRevealed},
                               {"aspectRatio", canvas.aspectRatio},
                               {"waitingTitle", q(canvas.waitingTitle)},
                               {"waitingDetail", q(canvas.waitingDetail)},
                               {"pictureAccessibilityLabel", q(canvas.pictureAccessibilityLabel)},
                               {"accessibilityIdentifier", q(canvas.accessibilityIdentifier)}}},
        {"viewerButton", viewerButton},
        {"controlButton", controlMap(page.controlButton)},
        {"stopTitle", optionalText(page.stopTitle)},
        {"cameraShare", cameraShareMap(page.cameraShare)},
        {"endTitle", q(page.endTitle)},
        {"featureButtons", pageButtonsList(page.featureButtons)},
    };
}

QVariantList HomeViewBridge::pageButtonsList(const std::vector<HomePageButton>& buttons) {
    QVariantList list;
    for (const auto& button : buttons) {
        list.push_back(QVariantMap{{"feature", q(button.feature)},
                                   {"action", q(button.action)},
                                   {"title", q(button.title)},
                                   {"identifier", q(button.identifier)},
                                   {"role", q(button.role)},
                                   {"enabled", button.enabled}});
    }
    return list;
}

QVariantMap HomeViewBridge::fullscreenViewerMap(const ClientFullscreenViewer& viewer) {
    return {
        {"showsPicture", viewer.showsPicture},
        {"pictureAccessibilityLabel", q(viewer.pictureAccessibilityLabel)},
        {"peerChip", chipMap(viewer.peerChip)},
        {"displayedChip", chipMap(viewer.displayedChip)},
        {"controlChip", viewer.controlChip ? QVariant(chipMap(*viewer.controlChip)) : QVariant()},
        {"controlButton", controlMap(viewer.controlButton)},
        {"stopTitle", optionalText(viewer.stopTitle)},
        {"exitTitle", q(viewer.exitTitle)},
        {"moreTitle", q(viewer.moreTitle)},
        {"endTitle", q(viewer.endTitle)},
    };
}

HomeView::WorkspaceInputs HomeViewBridge::workspaceInputs() const {
    const auto& model = *model_;
    HomeView::WorkspaceInputs in;
    in.workspaceSnapshot = model.workspaceSnapshot();
    in.broadcastControlInterrupted = model.broadcastControlInterrupted();
    in.viewerSnapshot = model.viewerSnapshot();
    in.screenSnapshot = model.screenSnapshot();
    in.featureSnapshot = model.featureSnapshot();
    in.hasDisplayedClientScreen = model.hasDisplayedClientScreen();
    in.cameraSnapshot = model.cameraSnapshot();
    in.cameraExtensionSnapshot = model.cameraExtensionSnapshot();
    in.approval = model.backgroundPresentation().approval;
    in.cameraCanChoosePurpose = model.cameraCanChoosePurpose();
    if (const auto& service = model.workspaceService()) {
        in.hasWorkspaceService = true;
        in.cameraUsesDirectOutput = service->cameraUsesDirectOutput();
        in.cameraSourceCapabilities = service->cameraSourceCapabilities();
        in.ownCameraOperationHeld = service->activeCameraRequest().has_value();
    }
    in.ownCameraAvailable = model.ownCameraAvailable();
    in.supportReportOpen = model.supportReportContext().has_value();
    in.reduceMotion = reduceMotion_;
    fillHostScreenInputs(in);
    return in;
}

void HomeViewBridge::setUpWorkspace() {
    // Each call looks for the service at that moment.
    HomeView::WorkspacePort port;
    const auto model = model_;
    port.flow = [model](WorkspaceFlowAction action) {
        switch (action) {
        case WorkspaceFlowAction::allowIncomingRequest:
            model->allowIncomingRequest();
            return;
        case WorkspaceFlowAction::denyIncomingRequest:
            model->denyIncomingRequest();
            return;
        case WorkspaceFlowAction::confirmPairingAsClient:
            model->confirmPairingAsClient();
            return;
        case WorkspaceFlowAction::cancelCurrentRequest:
            model->cancelCurrentRequest();
            return;
        case WorkspaceFlowAction::endWorkspace:
            model->endWorkspace();
            return;
        }
    };
    port.presentJourneyConflict = [model](const std::optional<WorkspaceJourneyConflict>& conflict) {
        model->presentJourneyConflict(conflict);
    };
    port.windows.keyWindow = [] { return wrap(QGuiApplication::focusWindow()); };
    port.windows.mainWindow = [] { return std::shared_ptr<ViewerWindow>(); };
    port.windows.windows = [] {
        std::vector<std::shared_ptr<ViewerWindow>> windows;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            windows.push_back(wrap(window));
        }
        return windows;
    };
    setUpHostWorkspace();
    view_.setWorkspacePort(std::move(port));
    // Any window's change of state, full screen in or out.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
    }
}

bool HomeViewBridge::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        if (auto* window = qobject_cast<QWindow*>(watched)) {
            const auto* change = static_cast<QWindowStateChangeEvent*>(event);
            const bool was = change->oldState() & Qt::WindowFullScreen;
            const bool is = window->windowStates() & Qt::WindowFullScreen;
            if (was && !is) {
                view_.windowLeftFullScreen(wrap(window));
                scheduleChanged();
            } else if (!was && is) {
                view_.windowEnteredFullScreen(wrap(window));
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void HomeViewBridge::readWorkspace(const HomeView::Inputs& current) {
    const auto in = workspaceInputs();
    // A reaction that changed the view's state is read again at the next turn, where
    // the reactions that watch that state see it.
    if (view_.react(current, in)) {
        scheduleChanged();
    }
    builtFlow_ = view_.workspaceFlow(in);
    QVariantMap map{{"flow", workspaceFlowMap(builtFlow_)}};
    if (in.workspaceSnapshot) {
        map["active"] = activePageMap(view_.activeWorkspace(*in.workspaceSnapshot, reduceMotion_));
        map["client"] = clientPageMap(view_.clientWorkspaceMain(*in.workspaceSnapshot, in));
    }
    map["fullscreen"] = fullscreenViewerMap(HomeView::clientFullscreenViewer(in));
    for (const auto& [name, text] : AppFeatureList::workspaceTexts(in)) {
        map[q(name)] = q(text);
    }
    readHostWorkspace(in);
    // Only the newest picture is kept; the item uploads the one it finds when it draws.
    auto frame = in.viewerSnapshot ? in.viewerSnapshot->renderImage : nullptr;
    map["imageWidth"] = frame ? frame->image.width() : 0;
    map["imageHeight"] = frame ? frame->image.height() : 0;
    workspace_ = map;
    if (frame != frame_) {
        frame_ = std::move(frame);
        emit viewerFrameChanged();
    }
}

QImage HomeViewBridge::viewerFrame() const {
    if (!frame_ || !frame_->image || frame_->image.width() <= 0 || frame_->image.height() <= 0) {
        return {};
    }
    // The image holds the picture alive for as long as Qt keeps it.
    auto* keep = new std::shared_ptr<const DisplayStreamDecodedRenderImage>(frame_);
    const auto& image = frame_->image;
    return QImage(
        image.pixels(), image.width(), image.height(), image.stride(), QImage::Format_RGB32,
        [](void* info) { delete static_cast<std::shared_ptr<const DisplayStreamDecodedRenderImage>*>(info); },
        keep);
}

void HomeViewBridge::pressFlow(const QString& action) {
    const auto parsed = parseWorkspaceFlowAction(action.toStdString());
    if (!parsed || !builtFlow_ || !builtFlow_->card) {
        return;
    }
    const auto& card = *builtFlow_->card;
    if ((card.primary && card.primary->action == *parsed) || card.secondary.action == *parsed) {
        view_.perform(*parsed);
        scheduleChanged();
    }
}

void HomeViewBridge::enterFullScreen() {
    view_.enterClientViewerFullScreen(workspaceInputs());
    scheduleChanged();
}

void HomeViewBridge::exitFullScreen() {
    view_.leaveClientViewerFullScreen();
    scheduleChanged();
}

void HomeViewBridge::picturePointer(int phase, qreal x, qreal y, qreal areaWidth, qreal areaHeight) {
    using P = HomePicturePointer::Phase;
    HomePicturePointer pointer;
    pointer.phase = phase == 0 ? P::press : phase == 1 ? P::move : P::release;
    pointer.x = x;
    pointer.y = y;
    pointer.areaWidth = areaWidth;
    pointer.areaHeight = areaHeight;
    pointer.imageWidth = frame_ ? frame_->image.width() : 0;
    pointer.imageHeight = frame_ ? frame_->image.height() : 0;
    AppFeatureList::picturePointer(view_, pointer, workspaceInputs());
}

void HomeViewBridge::openSettingsRequested() {
    view_.openSettingsRequested(inputs(), workspaceInputs());
    scheduleChanged();
}

void HomeViewBridge::homeDisappeared() {
    view_.disappeared(workspaceInputs());
    scheduleChanged();
}

void HomeViewBridge::homeAppeared() {
    view_.appeared(workspaceInputs());
    scheduleChanged();
}

} // namespace quandrel
