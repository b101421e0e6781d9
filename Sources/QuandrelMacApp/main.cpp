// The application: one process per user, the application model on the Qt
// event loop, the shell's delegate and controllers over the Qt Quick ports.

#include "Platform/CrashReports/CrashReporter.hpp"
#include "Platform/Desktop/Desktop.hpp"
#include "Platform/Dispatch/GlobalWork.hpp"
#include "Platform/Notify/Notify.hpp"
#include "QuandrelMacApp/Bridge/MacMainWindowBridge.hpp"
#include "QuandrelMacApp/Bridge/MacQtMainQueue.hpp"
#include "QuandrelMacApp/Bridge/MacStartupSplashBridge.hpp"
#include "QuandrelMacApp/Bridge/MacUnifiedAppShellModel.hpp"
#include "QuandrelMacApp/Bridge/MacSettingsPrivacyPageBridge.hpp"
#include "QuandrelMacApp/Bridge/MacUnifiedSettingsViewBridge.hpp"
#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"
#include "QuandrelMacApp/Shell/MacDesktopEntry.hpp"
#include "QuandrelMacApp/Shell/MacSingleInstance.hpp"
#include "QuandrelMacApp/Shell/MacSoftwareUpdateController.hpp"
#include "QuandrelMacApp/Shell/MacUnifiedAppDelegate.hpp"
#include "QuandrelMacApp/Shell/QuandrelMacAppEntry.hpp"
#include "QuandrelMacApp/Text/MacAppVersionPresentation.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/Views/Casting/MacQtDeviceCastingWindow.hpp"
#include "QuandrelMacApp/Views/SignaturePad/MacQtSignaturePadRegionSelector.hpp"
#include "QuandrelMacApp/Views/AppIcon/MacAppIconPainter.hpp"
#include "QuandrelMacApp/Views/MacQtBackgroundPresence.hpp"
#include "QuandrelMacApp/Views/MacQtFileChooser.hpp"
#include "QuandrelMacApp/Views/MacQtShellApplication.hpp"
#include "QuandrelMacApp/Views/Settings/MacQtFolderChooser.hpp"
#include "QuandrelMacApp/Views/Support/MacQtSupportReportPresenter.hpp"
#include "QuandrelMacApp/Bridge/MacSupportScreenshotImageProvider.hpp"
#include "Platform/Desktop/Desktop.hpp"
#include "QuandrelMacUnified/Camera/MacUnifiedCameraExtensionProcessSystem.hpp"
#include "QuandrelMacUnified/Camera/MacUnifiedCameraSinkPublisher.hpp"
#include "QuandrelMacUnified/Product/MacDeploymentProfile.hpp"
#include "QuandrelMacUnified/Product/MacProductIdentity.hpp"

#include "QuandrelMacApp/Views/Kit/MacStudioItems.hpp"
#include "QuandrelMacApp/Views/Kit/TessalyFonts.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using namespace quandrel;

namespace {

int signalPipe[2] = {-1, -1};

void onQuitSignal(int) {
    const char byte = 1;
    // Nothing to do when the pipe is full: a quit is already on its way.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// Qt Quick draws with OpenGL by default and aborts at the first window where the display
// offers none (a machine without 3D, a remote X session, no GL integration). There it
// draws with its software renderer. A renderer named in the environment is kept.
void chooseQuickRenderer() {
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) {
        return;
    }
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.create();
    const bool works = context.create() && surface.isValid() && context.makeCurrent(&surface);
    if (works) {
        // Mesa's rasterizers draw OpenGL on the processor: no endless motion there.
        const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
        const QByteArray name = renderer != nullptr ? QByteArray(renderer).toLower() : QByteArray();
        MacStudioKit::setSoftwareRasterizer(name.contains("llvmpipe") || name.contains("softpipe") ||
                                            name.contains("swrast") || name.contains("software"));
        context.doneCurrent();
        return;
    }
    std::fprintf(stderr, "QuandrelMacApp: OpenGL is not available on this display; drawing without it\n");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

std::filesystem::path executableFolder() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv, argv + argc);
    const bool background = QuandrelMacAppEntry::isBackgroundLaunch(arguments);

    auto outcome = MacSingleInstance::Outcome::unavailable;
    const auto instance = MacSingleInstance::acquire(MacSingleInstance::standardFolder(), outcome);
    if (outcome == MacSingleInstance::Outcome::heldElsewhere) {
        // The running process shows its window; a background start asks for nothing.
        if (background) {
            std::fprintf(stderr, "QuandrelMacApp: already running; this background start ends\n");
            return 0;
        }
        try {
            platform::Notify::post(MacSingleInstance::reopenNotification);
        } catch (const std::exception& error) {
            std::fprintf(stderr,
                         "QuandrelMacApp: already running, and the running application could not be asked "
                         "to show its window: %s\n",
                         error.what());
            return 1;
        }
        std::fprintf(stderr, "QuandrelMacApp: already running; the running application shows its window\n");
        return 0;
    }
    if (outcome == MacSingleInstance::Outcome::unavailable) {
        std::fprintf(stderr, "QuandrelMacApp: no single-instance lock; starting anyway\n");
    }

    // The controls draw in one style everywhere, whatever the desktop.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE")) {
        qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion");
    }
    QApplication app(argc, argv);
    chooseQuickRenderer();
    quandrel::TessalyFonts::initializeKit();
    // The application name is the windows' WM_CLASS class (the desktop entry's
    // StartupWMClass) and Qt's cache folder, so it is the product's folder name;
    // the windows' titles carry the name a person reads.
    QApplication::setApplicationName(QString::fromUtf8(macWindowClass.data(), qsizetype(macWindowClass.size())));
    QApplication::setDesktopFileName(QString::fromUtf8(macDesktopId.data(), qsizetype(macDesktopId.size())));
    QApplication::setWindowIcon(macAppIcon());
    QApplication::setQuitOnLastWindowClosed(false);

    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction action {};
        action.sa_handler = &onQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }

    const auto folder = executableFolder();
    auto mainQueue = std::make_shared<MacQtMainQueue>();
    const auto hangWatchdog = platform::startCrashAndHangReports(mainQueue);

    auto updates = MacSoftwareUpdateEnvironment::standard(mainQueue);
    updates.productKey = [] { return MacProductIdentity::current(); };
    updates.apiOrigin = std::string(MacDeploymentProfile::apiOrigin);
    updates.portalOrigin = std::string(MacDeploymentProfile::portalOrigin);
    updates.texts = {MacStrings::softwareUpdateNotConfigured(), MacStrings::softwareUpdateIdle(),
                     MacStrings::softwareUpdateChecking(),      MacStrings::softwareUpdateCurrent(),
                     MacStrings::softwareUpdateAvailable(),     MacStrings::softwareUpdateNetworkFailed(),
                     MacStrings::softwareUpdateRejected(),      MacStrings::softwareUpdateBrowserFailed()};
    MacSoftwareUpdateController::installSharedEnvironment(std::move(updates));

    // Made before the model: the casting windows the model asks for are drawn by it.
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));

    MacUnifiedAppEnvironment environment;
    environment.executor = mainQueue;
    environment.listenerPort =
        QuandrelMacAppEntry::listenerPort(std::getenv("QUANDREL_LISTENER_PORT"), environment.listenerPort);
    environment.makeCastingWindow = makeQtCastingWindowFactory(engine, mainQueue);
    environment.notifications = std::make_shared<MacAppNotificationCenter>();
    environment.cameraReceiverEnvironment = MacUnifiedCameraReceiverEnvironment::standard();
    environment.cameraExtensionManager = MacUnifiedCameraExtensionManager::make(
        environment.cameraReceiverEnvironment,
        std::make_shared<MacUnifiedCameraExtensionProcessSystem>(
            MacUnifiedCameraReceiverReadiness::embeddedExtensionURL(environment.cameraReceiverEnvironment.bundle),
            MacUnifiedCameraSinkPublisher::defaultSocketFolder(),
            MacUnifiedCameraReceiverReadiness::activeExtensionBuildMarkerURL(environment.cameraReceiverEnvironment)));
    environment.fileChooser = std::make_shared<MacQtFileChooser>(standardDownloadFolder());
    environment.captureSupportWindow = &MacQtSupportReportPresenter::captureApplicationWindow;
    environment = std::move(environment).completed();
    const auto notifications = environment.notifications;
    const auto analytics = environment.analytics;
    auto preferences = std::make_shared<MacUnifiedAppPreferencesStore>(environment.userDefaults);
    // Before anything loads QML (whose cache Qt keeps in the cache folder).
    adoptFormerProductFolders(preferences->load().fileReceiveFolder);
    const auto model = MacUnifiedAppModel::make(std::move(preferences), std::move(environment));
    const auto changes = MacAppModelChanges::attach(*model);
    const auto shellModel = std::make_shared<MacUnifiedAppShellModel>(model, changes);

    const auto application = std::make_shared<MacQtShellApplication>(engine, mainQueue, arguments);

    MacUnifiedAppDelegate::Services services;
    services.application = application;
    services.observeNotification = [notifications](std::string_view name,
                                                   MacUnifiedAppDelegate::NotificationHandler handler) {
        notifications->addObserver(std::string(name), [handler = std::move(handler)](
                                                          const MacAppNotificationCenter::Notification& n) {
            handler(n.openSettings);
        });
    };
    services.postNotification = [notifications](std::string_view name) {
        notifications->post({std::string(name), std::nullopt});
    };
    services.installSupportReportingText = [] { MacStrings::installSupportReportingText(); };
    services.captureUsageEpoch = [analytics] { return analytics->captureEpoch(); };
    services.recordAppOpened = [analytics](const std::optional<UsageAnalytics::Epoch>& epoch) {
        analytics->record(UsageAnalyticsEvent::appOpened, epoch);
    };
    services.startSoftwareUpdates = [] { MacSoftwareUpdateController::shared()->start(); };
    // The tray presence over Qt, made the first time the delegate needs it.
    std::shared_ptr<MacQtBackgroundPresence> presence;
    QPointer<QQuickWindow> presenceMainWindow;
    services.makeBackgroundPresence = [&presence, &presenceMainWindow, application, model, notifications,
                                       mainQueue](std::function<void(bool)> open,
                                                  std::function<void()> quit) {
        MacBackgroundViewBridge::Actions actions;
        actions.decide = [model](const MacBackgroundApprovalPresentation& approval, bool allowed) {
            model->decideBackgroundApproval(approval, allowed);
        };
        actions.dismiss = [model](const std::string& id) { model->dismissBackgroundInformationalStatus(id); };
        actions.chooseCameraPurpose = [model](bool direct) { model->chooseCameraPurpose(direct); };
        actions.postOpenMainWindow = [notifications] {
            notifications->post({std::string(MacAppNotificationCenter::openMainWindow), std::nullopt});
        };
        presence = MacQtBackgroundPresence::make(*application, std::move(actions));
        // Closing the window asks whether a tray leads back to it, and says so there once.
        application->setTray({[] { return QSystemTrayIcon::isSystemTrayAvailable(); },
                              [item = std::weak_ptr<MacQtStatusItem>(presence->statusItem)](const std::string& text) {
                                  if (const auto icon = item.lock()) {
                                      icon->showNotice(text);
                                  }
                              }});
        auto controller = MacBackgroundPresenceController::make(presence->ports(*mainQueue), std::move(open),
                                                                std::move(quit));
        if (presenceMainWindow) {
            presence->watch(controller, presenceMainWindow, application->port(presenceMainWindow));
        }
        return controller;
    };
    services.terminationCleanupTitle = MacStrings::terminationCleanupTitle();
    services.terminationCleanupStayOpen = MacStrings::terminationCleanupStayOpen();
    services.backgroundCloseHint = MacStrings::backgroundCloseHint();
    services.closedToTrayNotice = MacStrings::backgroundClosedToTray();
    const auto delegate = MacUnifiedAppDelegate::make(std::move(services));
    std::weak_ptr<MacUnifiedAppDelegate> weakDelegate = delegate;

    MacMainWindowBridge::Actions actions;
    actions.quit = [weakDelegate] {
        if (const auto d = weakDelegate.lock()) {
            d->terminate();
        }
    };
    actions.openSettings = [notifications] {
        notifications->post({std::string(MacAppNotificationCenter::openMainWindow), true});
    };
    actions.checkForUpdates = [] { MacSoftwareUpdateController::shared()->check(); };
    actions.openURL = [](const std::string& url) { return platform::openURIWithDefaultApplication(url); };
    actions.closeMainWindow = [weakDelegate] {
        if (const auto d = weakDelegate.lock()) {
            if (const auto window = d->findMainWindow()) {
                window->requestClose();
            }
        }
    };
    actions.homeShell.application = application;
    // The settings window's content: its pages over the model, the update checker,
    // the folder chooser and the privacy page's own bridge.
    actions.homeShell.settingsContent = [model, changes, analytics](std::shared_ptr<MacSettingsWindowPresentation>,
                                                                   std::function<void()> onClose,
                                                                   std::function<void()> onBetaReport) {
        MacUnifiedSettingsViewBridge::Dependencies dependencies;
        dependencies.model = model;
        dependencies.changes = changes;
        dependencies.updates = MacSoftwareUpdateController::shared();
        dependencies.analyticsOptedIn = [analytics] { return analytics->isOptedIn(); };
        dependencies.folderChooser = std::make_shared<MacQtFolderChooser>([]() -> QWindow* {
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                if (window->objectName() == QLatin1String("settings") && window->isVisible()) {
                    return window;
                }
            }
            return nullptr;
        });
        dependencies.openWebAddress = [](const std::string& address) {
            return platform::openURIWithDefaultApplication(address);
        };
        dependencies.portalOrigin = std::string(MacDeploymentProfile::portalOrigin);
        dependencies.version = MacAppVersionPresentation::current();
        MacUnifiedSettingsView::Actions settingsActions;
        settingsActions.onBetaReport = std::move(onBetaReport);
        settingsActions.onClose = std::move(onClose);
        auto content = std::make_shared<MacUnifiedSettingsViewBridge>(
            std::move(dependencies), std::move(settingsActions), QString::fromStdString(MacStrings::commonSettings()));
        content->setPrivacyPage(new MacSettingsPrivacyPageBridge(
            MacSettingsPrivacyPageBridge::facadeOver(analytics),
            [](const std::string& address) { return platform::openURIWithDefaultApplication(address); }));
        return MacShellContent(std::move(content));
    };
    auto* bridge = new MacMainWindowBridge(model, changes, std::move(actions), &app);
    // "Select signing area" marks the region over every monitor.
    bridge->homeViewBridge()->setSignaturePadRegionSelector(
        std::make_shared<MacSignaturePadRegionSelector>(std::make_shared<MacQtSignaturePadRegionSelectorPort>()),
        &MacQtSignaturePadRegionSelectorPort::targetScreens);
    engine.addImageProvider(QString::fromLatin1(MacHomeQRImageProvider::name),
                            bridge->homeViewBridge()->makeQRImageProvider());

    engine.setInitialProperties({{QStringLiteral("bridge"), QVariant::fromValue<QObject*>(bridge)}});
    engine.load(QUrl(QStringLiteral("qrc:/Quandrel/Views/Main.qml")));
    auto* mainWindow =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (mainWindow == nullptr) {
        std::fprintf(stderr, "QuandrelMacApp: the main window could not be loaded\n");
        return 1;
    }
    presenceMainWindow = mainWindow;
    // The support report sheet, while the model holds a report context.
    engine.addImageProvider(QString::fromLatin1(MacSupportScreenshotImageProvider::providerName),
                            new MacSupportScreenshotImageProvider());
    MacQtSupportReportPresenter::Ports supportPorts;
    supportPorts.mainWindow = [mainWindow]() -> QWindow* { return mainWindow; };
    supportPorts.openLink = [](const std::string& url) { return platform::openURIWithDefaultApplication(url); };
    MacQtSupportReportPresenter supportReport(engine, model, changes, std::move(supportPorts));
    // The scene phase follows what the user can see of the main window.
    auto reportPhase = [model, mainWindow, last = std::make_shared<std::string>()] {
        const std::string phase(macScenePhase(mainWindow->isVisible(),
                                              mainWindow->windowStates().testFlag(Qt::WindowMinimized),
                                              mainWindow->isActive()));
        if (phase != *last) {
            *last = phase;
            model->appScenePhaseChanged(phase);
        }
    };
    QObject::connect(mainWindow, &QWindow::visibleChanged, mainWindow, reportPhase);
    QObject::connect(mainWindow, &QWindow::activeChanged, mainWindow, reportPhase);
    QObject::connect(mainWindow, &QWindow::windowStateChanged, mainWindow, reportPhase);
    // Each time the content comes on screen the delegate gets the model.
    QObject::connect(mainWindow, &QWindow::visibleChanged, mainWindow,
                     [weakDelegate, shellModel](bool visible) {
                         if (const auto d = weakDelegate.lock(); d && visible) {
                             d->setModel(shellModel);
                         }
                     });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &app,
                     [weakDelegate, &presence](Qt::ApplicationState s) {
                         if (const auto d = weakDelegate.lock()) {
                             // The background panels take the keyboard without making
                             // the application active.
                             const bool inPanel =
                                 presence && presence->ownsWindow(QGuiApplication::focusWindow());
                             if (s == Qt::ApplicationActive && !inPanel) {
                                 d->applicationDidBecomeActive();
                             } else {
                                 d->applicationDidResignActive();
                             }
                         }
                     });

    // The settings window belongs to the home; the open-settings notification asks
    // for it while the command and the home allow it.
    const auto settingsToken = notifications->addObserver(
        std::string(MacAppNotificationCenter::openSettings),
        [bridge](const MacAppNotificationCenter::Notification&) {
            if (bridge->settingsEnabled()) {
                bridge->homeViewBridge()->openSettingsIfAvailable();
            }
        });

    // A later start of the application asks this one to reopen.
    constexpr std::uint64_t reopenToken = 0x5155414E;
    try {
        platform::Notify::addObserver(
            reopenToken, MacSingleInstance::reopenNotification, [mainQueue, weakDelegate](std::uint64_t) {
                mainQueue->async([weakDelegate] {
                    if (const auto d = weakDelegate.lock()) {
                        const auto window = d->findMainWindow();
                        d->applicationShouldHandleReopen(window && window->isVisible());
                    }
                });
            });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "QuandrelMacApp: reopen requests cannot reach this process: %s\n", error.what());
    }

    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (signalPipe[0] >= 0) {
        signalNotifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &app, [weakDelegate] {
            char bytes[16];
            while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
            }
            if (const auto d = weakDelegate.lock()) {
                d->terminate();
            }
        });
    }

    delegate->setModel(shellModel);
    mainQueue->async([delegate] { delegate->applicationDidFinishLaunching(); });
    const int status = QApplication::exec();

    // An update request still running would outlive the application's state.
    MacSoftwareUpdateController::shared()->shutdown();
    platform::Notify::removeObserver(reopenToken);
    notifications->removeObserver(settingsToken);
    if (const auto& settings = bridge->homeViewBridge()->view().settingsWindow()) {
        settings->close(false);
    }
    // Pool workers still alive at exit would be cut off before their per-thread
    // cleanup; idle ones leave now, busy ones get a moment to finish.
    platform::finishGlobalWork(std::chrono::seconds(2));
    return status;
}
