#pragma once

// The home's view state for QML: the root (page, layers, title bar), the idle
// surface with the start page, the QR waiting page and the browse page, copied out
// as maps; one coalesced `changed` per model change or action. QML only draws and
// sends identifiers back. The QR code is served by the image provider "homeqr".

#include "App/Bridge/AppShellModel.hpp"
#include "App/Model/AppModel.hpp"
#include "App/ViewModels/Home/HomeView.hpp"
#include "App/ViewModels/Home/Features/HomeFeatureSet.hpp"
#include "App/Presentation/Home/ScreenStatusText.hpp"

#include <QEvent>
#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

namespace quandrel {

// The QR code of the waiting page at the bitmap's own pixels; the page scales it
// without smoothing. The bridge replaces it; the engine's provider reads it from
// any thread, and either may outlive the other.
class HomeQRImageStore {
public:
    void setImage(std::uint64_t generation, QImage image);
    // The image of that generation; a null image for any other.
    QImage image(std::uint64_t generation) const;
    static QImage toImage(const platform::GrayImage& bitmap);

private:
    mutable std::mutex mutex_;
    std::uint64_t generation_ = 0;
    QImage image_;
};

class HomeQRImageProvider final : public QQuickImageProvider {
public:
    static constexpr const char* name = "homeqr";
    explicit HomeQRImageProvider(std::shared_ptr<HomeQRImageStore> store)
        : QQuickImageProvider(QQuickImageProvider::Image), store_(std::move(store)) {}
    // `id` is the image's generation.
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    std::shared_ptr<HomeQRImageStore> store_;
};

class HomeViewBridge final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString idleSurface READ idleSurface NOTIFY changed)
    Q_PROPERTY(QVariantMap idleHome READ idleHome NOTIFY changed)
    Q_PROPERTY(QVariantMap waiting READ waiting NOTIFY changed)
    // ---- Sheets ----
    Q_PROPERTY(QVariantMap focusedSheet READ focusedSheet NOTIFY changed)
    Q_PROPERTY(QVariantMap sheetControls READ sheetControls NOTIFY changed)
    Q_PROPERTY(QVariant supportBanner READ supportBanner NOTIFY changed)
    Q_PROPERTY(QVariantMap browse READ browse NOTIFY changed)
    Q_PROPERTY(QVariantMap root READ root NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY changed)
    // ---- Camera purpose picker ----
    Q_PROPERTY(QVariantMap cameraPurpose READ cameraPurpose NOTIFY changed)
    // ---- Workspace pages and the client viewer (W) ----
    Q_PROPERTY(QVariantMap workspace READ workspace NOTIFY changed)
    // ---- Task workspaces and panels (T) ----
    Q_PROPERTY(QVariantMap taskPanels READ taskPanels NOTIFY changed)
    // ---- Host workspace page (P) ----
    Q_PROPERTY(QVariantMap hostWorkspace READ hostWorkspace NOTIFY changed)
    // ---- The registered features' panels ----
    Q_PROPERTY(QVariantList featurePanels READ featurePanels NOTIFY changed)

public:
    // What the settings window needs of the shell; empty in tests without windows.
    struct Shell {
        std::shared_ptr<ShellApplication> application;
        std::function<ShellContent(std::shared_ptr<SettingsWindowPresentation>, std::function<void()>,
                                      std::function<void()>)>
            settingsContent;
    };

    HomeViewBridge(std::shared_ptr<AppModel> model,
                             std::shared_ptr<AppModelChanges> changes, QObject* parent = nullptr,
                             Shell shell = {});
    ~HomeViewBridge() override;

    QString idleSurface() const { return idleSurface_; }
    QVariantMap idleHome() const { return idleHome_; }
    QVariantMap waiting() const { return waiting_; }
    QVariantMap browse() const { return browse_; }
    QVariantMap root() const { return root_; }
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduceMotion);

    // A provider of the page's code for the engine (which takes it).
    QQuickImageProvider* makeQRImageProvider() const { return new HomeQRImageProvider(qrImages_); }
    HomeView& view() { return view_; }

    // Values as QML reads them.
    static QVariantMap cardMap(const HomeTaskCard& card);
    static QVariantMap idleHomeMap(const IdleHomePage& page);
    static QVariantMap waitingMap(const MobileWaitingPage& page);
    static QVariantMap browseMap(const BrowsePage& page);
    static QVariantMap rootMap(const HomeRoot& root);

    // The card with this identifier runs its action; unknown or disabled: nothing.
    Q_INVOKABLE void activate(const QString& identifier);
    Q_INVOKABLE void returnToIdleHome();
    Q_INVOKABLE void playHomeEntrance();
    // A browse row: only a row the page shows enabled.
    Q_INVOKABLE void connect(const QString& id);
    Q_INVOKABLE void searchAgain();
    // The title bar's settings button, while the bar shows it.
    Q_INVOKABLE void openSettings();
    // The title bar's status pill, while it offers the reason the service needs the person.
    Q_INVOKABLE void showStatusDetail();
    Q_INVOKABLE void mobileWaitingAppeared();
    Q_INVOKABLE void mobileWaitingDisappeared();
    // The open-settings request from elsewhere: only while settings are available.
    void openSettingsIfAvailable();

    // ---- Sheets (HomeViewBridge+Sheets.cpp) ----
    QVariantMap focusedSheet() const { return focusedSheet_; }
    // Each registered place's controls under the workspace, under the name it gives them.
    QVariantMap sheetControls() const { return sheetControls_; }
    QVariant supportBanner() const { return supportBanner_; }
    // A button of the sheet, the places' controls or the banner as last drawn; unknown: nothing.
    Q_INVOKABLE void pressSheet(const QString& action);
    Q_INVOKABLE void pressSheetControl(const QString& action);
    Q_INVOKABLE void pressSupport(const QString& action);
    Q_INVOKABLE void presentEndWorkspaceConfirmation();
    Q_INVOKABLE void presentWindowReturnConfirmation();

    // ---- Camera purpose picker (HomeViewBridge+CameraPurpose.cpp) ----
    QVariantMap cameraPurpose() const { return cameraPurpose_; }
    // A row of the picker: the model checks it against its own state, not this copy.
    Q_INVOKABLE void chooseCameraPurpose(bool direct);
    // ---- Workspace pages and the client viewer (HomeViewBridge+Workspace.cpp) (W) ----
    QVariantMap workspace() const { return workspace_; }
    static QVariantMap workspaceFlowMap(const std::optional<WorkspaceFlowPage>& page);
    static QVariantMap activePageMap(const ActiveWorkspacePage& page);
    static QVariantMap clientPageMap(const ClientWorkspacePage& page);
    // A page's buttons of the registered features, in order.
    static QVariantList pageButtonsList(const std::vector<HomePageButton>& buttons);
    static QVariantMap fullscreenViewerMap(const ClientFullscreenViewer& viewer);
    // The newest decoded picture, wrapping its BGRA pixels (no copy); null without one.
    Q_INVOKABLE QImage viewerFrame() const;
    // A flow button as last drawn; unknown: nothing.
    Q_INVOKABLE void pressFlow(const QString& action);
    // The full-screen layer shown, only while the picture is drawn.
    Q_INVOKABLE void enterFullScreen();
    Q_INVOKABLE void exitFullScreen();
    // The pointer on the viewed picture, handed to the registered features that take it:
    // phase 0 press, 1 move, 2 release; the area in points.
    Q_INVOKABLE void picturePointer(int phase, qreal x, qreal y, qreal areaWidth, qreal areaHeight);
    // The open-settings request from the shell.
    void openSettingsRequested();
    // The home went off screen (its window hidden): closes the settings window, and
    // the viewer when this computer views as client.
    Q_INVOKABLE void homeDisappeared();
    Q_INVOKABLE void homeAppeared();
    // ---- Task workspaces and panels (HomeViewBridge+TaskPanels.cpp) (T) ----
    // "card" (the focused page's frame, none off a task page) and each registered place's
    // panels under the name it gives them.
    QVariantMap taskPanels() const { return taskPanels_; }
    static QVariantMap taskCardMap(const std::optional<WorkspaceTaskCard>& card);
    // A place's value as its page reads it: none, a text, a flag, a map, a number or a list.
    static QVariant slotValue(const HomeSlotValue& value);
    // A control of the panels as last drawn; unknown: nothing.
    Q_INVOKABLE void pressTask(const QString& action);

    // ---- Host workspace page (HomeViewBridge+HostWorkspace.cpp) (P) ----
    QVariantMap hostWorkspace() const { return hostWorkspace_; }
    static QVariantMap hostPageMap(const HostWorkspacePage& page);
    // A control of a feature's card on the host page as last drawn, handed to the
    // registered place of that feature; unknown or not shown: nothing.
    Q_INVOKABLE void pressHostPage(const QString& feature, const QString& action);
    // A camera continuation button of the receive card as last drawn.
    Q_INVOKABLE void pressHostReceive(const QString& action);
    // ---- Screen status, information strip and dock (HomeViewBridge+ScreenStatus.cpp) (Q) ----
    // Carried in `workspace` as "screenStatus", "strip" and "dock".
    static QVariantMap screenStatusMap(const std::string& title, const std::string& detail,
                                       const std::optional<HostScreenPresentation::LivenessLabel>& liveness);
    static QVariantMap infoStripMap(const HomeView::InfoStrip& strip);
    static QVariantMap dockMap(const HomeView::Dock& dock);
    // A tab of the dock as last drawn; unknown or absent: nothing.
    Q_INVOKABLE void selectDockTab(const QString& surface);
    // The strip's end control: the confirmation, only as host.
    Q_INVOKABLE void pressEndConnection();

    // ---- The registered features (HomeViewBridge+Features.cpp) ----
    // One map a shown panel, in the feature list's order (ViewModels/Home/Features/AppFeatureList.hpp).
    QVariantList featurePanels() const { return featurePanels_; }
    static QVariantMap featurePanelMap(const HomeFeaturePanelValue& panel);
    // A button of a panel as last drawn, or of a feature the home holds as its page
    // reads now; unknown or disabled: nothing.
    Q_INVOKABLE void pressFeature(const QString& feature, const QString& action);

signals:
    void changed();
    void viewerFrameChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HomeView::Inputs inputs() const;
    // ---- Workspace (W) ----
    HomeView::WorkspaceInputs workspaceInputs() const;
    void setUpWorkspace();
    void readWorkspace(const HomeView::Inputs& current);
    QVariantMap workspace_;
    std::optional<WorkspaceFlowPage> builtFlow_;
    std::shared_ptr<const DisplayStreamDecodedRenderImage> frame_;
    // ---- Screen status, strip and dock (Q) ----
    void setUpScreenStatus();
    void readScreenStatus(const HomeView::Inputs& current);
    HomeView::Dock builtDock_;
    void read();
    void scheduleChanged();

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<AppModelChanges> changes_;
    std::uint64_t subscription_ = 0;
    bool changePending_ = false;
    bool connectAnotherComputer_ = false;
    bool reduceMotion_ = false;
    std::shared_ptr<HomeQRImageStore> qrImages_ = std::make_shared<HomeQRImageStore>();
    std::optional<ServiceAvailability> lastAvailability_;
    HomeView view_;

    QString idleSurface_;
    QVariantMap idleHome_;
    QVariantMap waiting_;

    // ---- Sheets ----
    void readSheets();
    FocusedSheet builtSheet_;
    QVariantMap focusedSheet_;
    QVariantMap sheetControls_;
    QVariant supportBanner_;
    QVariantMap browse_;
    QVariantMap root_;
    BrowsePage browsePage_;

    // ---- Camera purpose picker ----
    void readCameraPurpose();
    // ---- Task panels (T) ----
    void readTaskPanels();
    QVariantMap taskPanels_;
    QVariantMap cameraPurpose_;
    // ---- Host workspace page (P) ----
    void fillHostScreenInputs(HomeView::WorkspaceInputs& inputs) const;
    void setUpHostWorkspace();
    void readHostWorkspace(const HomeView::WorkspaceInputs& inputs);
    void shareLivenessChanged();
    QVariantMap hostWorkspace_;
    std::optional<HostWorkspacePage> builtHost_;
    bool livenessCheckPending_ = false;
    // ---- The registered features' panels ----
    void setUpFeaturePanels();
    void readFeaturePanels();
    HomeFeatureSet features_;
    std::shared_ptr<std::function<void()>> featuresChanged_;
    QVariantList featurePanels_;
    std::optional<HostScreenPresentation::LivenessLabel> builtLiveness_; // the screen status line as last drawn
};

} // namespace quandrel
