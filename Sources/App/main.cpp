// The application: one process per user, the application model on the Qt
// event loop, the shell's delegate and controllers over the Qt Quick ports.

#include "Platform/CrashReports/CrashReporter.hpp"
#include "Platform/Desktop/Desktop.hpp"
#include "Platform/Dispatch/GlobalWork.hpp"
#include "App/Bridge/MainWindowBridge.hpp"
#include "App/Bridge/MainQueue.hpp"
#include "App/Bridge/SettingsPrivacyPageBridge.hpp"
#include "App/Bridge/StartupSplashBridge.hpp"
#include "App/Bridge/SupportScreenshotImageProvider.hpp"
#include "App/Bridge/AppShellModel.hpp"
#include "App/Bridge/SettingsViewBridge.hpp"
#include "App/Model/AppModel.hpp"
#include "App/Shell/DesktopEntry.hpp"
#include "App/Shell/QuitSignals.hpp"
#include "App/Shell/SingleInstance.hpp"
#include "App/Shell/SoftwareUpdateController.hpp"
#include "App/Shell/AppDelegate.hpp"
#include "App/Shell/QuandrelAppEntry.hpp"
#include "App/Text/AppVersionPresentation.hpp"
#include "App/Text/Strings.hpp"
#include "App/Views/AppIcon/AppIconPainter.hpp"
#include "App/Views/Casting/QtDeviceCastingWindow.hpp"
#include "App/Views/BackgroundPresence.hpp"
#include "App/Views/QtFileChooser.hpp"
#include "App/Views/QtShellApplication.hpp"
#include "App/Views/Settings/QtFolderChooser.hpp"
#include "App/Views/SignaturePad/QtSignaturePadRegionSelector.hpp"
#include "App/Views/Support/SupportReportPresenter.hpp"
#include "Workspace/Camera/CameraExtensionProcessSystem.hpp"
#include "Workspace/Camera/CameraSinkPublisher.hpp"
#include "Workspace/Product/DeploymentProfile.hpp"
#include "Workspace/Product/ProductIdentity.hpp"
#include "Workspace/Screen/HostScreenRuntime.hpp"

#include "App/Views/Kit/StudioItems.hpp"
#include "App/Views/Kit/TessalyAccessibility.hpp"
#include "App/Views/Kit/TessalyFonts.hpp"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QPointer>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace quandrel;

namespace {

// The platforms Qt can load here, by the keys their plugins declare (read without
// loading them), from every folder Qt itself looks in.
std::vector<std::string> installedQtPlatforms(const std::vector<std::string>& arguments) {
    QStringList folders;
    if (const auto named = QuandrelAppEntry::lastOptionValue(arguments, "platformpluginpath")) {
        folders << QString::fromStdString(*named);
    }
    folders << qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& path : qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        folders << path + QStringLiteral("/platforms");
    }
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    std::vector<std::string> keys;
    for (const QStaticPlugin& plugin : QPluginLoader::staticPlugins()) {
        for (const QJsonValue key : plugin.metaData().value(QLatin1String("MetaData")).toObject()
                                        .value(QLatin1String("Keys")).toArray()) {
            keys.push_back(key.toString().toStdString());
        }
    }
    for (const QString& folder : folders) {
        for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.so")}, QDir::Files)) {
            const QPluginLoader loader(file.absoluteFilePath());
            for (const QJsonValue key : loader.metaData().value(QLatin1String("MetaData")).toObject()
                                            .value(QLatin1String("Keys")).toArray()) {
                keys.push_back(key.toString().toStdString());
            }
        }
    }
    return keys;
}

// The platform and the X server the windows need, asked before Qt (which aborts
// without them): the platform and display Qt itself will take, from its options or
// the environment.
std::optional<std::string> displayProblem(const std::vector<std::string>& arguments) {
    const auto named = QuandrelAppEntry::qtPlatform(arguments, std::getenv("QT_QPA_PLATFORM"));
    if (!named.empty()) {
        if (auto wayland = QuandrelAppEntry::waylandPlatform(named)) {
            return wayland;
        }
        if (auto missing = QuandrelAppEntry::missingPlatform(named, installedQtPlatforms(arguments))) {
            return missing;
        }
    }
    const auto qtArguments = QuandrelAppEntry::qtArguments(arguments, std::getenv("QT_QPA_PLATFORM"));
    const auto platform = QuandrelAppEntry::qtPlatform(qtArguments, std::getenv("QT_QPA_PLATFORM"));
    const auto display = QuandrelAppEntry::x11Display(arguments, std::getenv("DISPLAY"));
    if (auto problem = QuandrelAppEntry::displayProblem(display.c_str(), std::getenv("WAYLAND_DISPLAY"),
                                                           platform.c_str())) {
        return problem;
    }
    if (!QuandrelAppEntry::needsX11(platform.c_str())) {
        return std::nullopt;
    }
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed) {
        return QuandrelAppEntry::unreachableDisplay(display.c_str());
    }
    return std::nullopt;
}

// The display Qt's windows go to is the one every other connection of the process
// opens (capture, input, the monitors, the region selector): they read DISPLAY.
void useOneDisplay(const std::vector<std::string>& arguments) {
    const auto display = QuandrelAppEntry::x11Display(arguments, std::getenv("DISPLAY"));
    if (!display.empty()) {
        ::setenv("DISPLAY", display.c_str(), 1);
    }
}

// A start that finds the lock held asks the holder to show its window. Answers the
// status to end with, or nothing when the holder went away and this start took the lock.
std::optional<int> handOverToRunningInstance(const std::filesystem::path& folder, bool background,
                                             std::unique_ptr<SingleInstance>& instance) {
    // The running process shows its window; a background start asks for nothing.
    if (background) {
        std::fprintf(stderr, "quandrel: already running; this background start ends\n");
        return 0;
    }
    std::string detail;
    switch (SingleInstance::requestReopen(folder, std::chrono::seconds(5), detail)) {
    case SingleInstance::Answer::acknowledged:
        std::fprintf(stderr, "quandrel: already running; the running application shows its window\n");
        return 0;
    case SingleInstance::Answer::noAnswer:
        std::fprintf(stderr,
                     "quandrel: already running, and the running application could not be asked "
                     "to show its window: %s\n",
                     detail.c_str());
        return 1;
    case SingleInstance::Answer::quitting:
        break;
    }
    // It is quitting: this start carries on once the lock is free.
    const auto until = std::chrono::steady_clock::now() + QuitSignals::quitDeadline;
    auto outcome = SingleInstance::Outcome::heldElsewhere;
    while (outcome == SingleInstance::Outcome::heldElsewhere && std::chrono::steady_clock::now() < until) {
        // A quit signal while it waits ends this start.
        if (QuitSignals::drain()) {
            std::fprintf(stderr, "quandrel: quit while waiting for the running application to end\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        instance = SingleInstance::acquire(folder, outcome);
    }
    if (outcome == SingleInstance::Outcome::heldElsewhere) {
        std::fprintf(stderr, "quandrel: the running application is quitting and did not end in time\n");
        return 1;
    }
    return std::nullopt;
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
        StudioKit::setSoftwareRasterizer(name.contains("llvmpipe") || name.contains("softpipe") ||
                                            name.contains("swrast") || name.contains("software"));
        context.doneCurrent();
        return;
    }
    std::fprintf(stderr, "quandrel: OpenGL is not available on this display; drawing without it\n");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

std::filesystem::path executableFolder() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

// --help and --version, an unknown option and a missing display end the start
// before anything else happens; the status to end with, or nothing to carry on.
std::optional<int> answerBeforeStarting(const std::vector<std::string>& arguments) {
    // --help and --version answer without a display.
    if (const auto answer = QuandrelAppEntry::commandLineAnswer(
            arguments, [] { return AppVersionPresentation::current(); })) {
        return std::fputs(answer->c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
    }
    if (const auto unknown = QuandrelAppEntry::unknownOption(arguments)) {
        std::fprintf(stderr, "quandrel: unknown option \"%s\"\n%s", unknown->c_str(),
                     QuandrelAppEntry::usage().c_str());
        return 2;
    }
    if (const auto problem = displayProblem(arguments)) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 1;
    }
    return std::nullopt;
}

// Takes the single-instance lock, or hands the start over to the process holding
// it. The status to end with, or nothing when this process runs (with the lock
// in `instance`, or without one where none can be had).
std::optional<int> becomeTheOneInstance(bool background, std::unique_ptr<SingleInstance>& instance) {
    const auto instanceFolder = SingleInstance::standardFolder();
    auto outcome = SingleInstance::Outcome::unavailable;
    instance = SingleInstance::acquire(instanceFolder, outcome);
    if (outcome == SingleInstance::Outcome::heldElsewhere) {
        if (const auto status = handOverToRunningInstance(instanceFolder, background, instance)) {
            return *status;
        }
    }
    if (outcome == SingleInstance::Outcome::unavailable) {
        std::fprintf(stderr, "quandrel: no single-instance lock; starting anyway\n");
    }
    return std::nullopt;
}

// Mesa keeps the shaders it compiles (the renderer check's too) in the cache folder's
// "mesa_shader_cache": here inside the product's cache folder, or nowhere where that
// cannot be made. A place or switch the user set is kept.
void placeMesaShaderCache() {
    for (const char* variable : {"MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR", "MESA_SHADER_CACHE_DISABLE",
                                 "MESA_GLSL_CACHE_DISABLE"}) {
        if (!qEnvironmentVariableIsEmpty(variable)) {
            return;
        }
    }
    // An earlier build's folder moves first: the one made here would keep it from moving.
    adoptFormerCacheFolder();
    const auto base = standardCacheBase();
    std::error_code error;
    const auto folder = base / std::string(applicationWindowClass);
    if (!base.empty() && (std::filesystem::create_directories(folder, error), !error) &&
        std::filesystem::is_directory(folder, error)) {
        // Older Mesa reads the second name; a newer one reads the first and so stays quiet.
        qputenv("MESA_SHADER_CACHE_DIR", QByteArray::fromStdString(folder.string()));
        qputenv("MESA_GLSL_CACHE_DIR", QByteArray::fromStdString(folder.string()));
        return;
    }
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    qputenv("MESA_GLSL_CACHE_DISABLE", "true");
}

// What Qt reads before its application exists: the controls' style, the shader
// caches, and the names its windows carry.
void prepareQtEnvironment() {
    placeMesaShaderCache();
    // The controls draw in one style everywhere, whatever the desktop.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE")) {
        qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion");
    }
    // Qt would keep compiled shaders in the user's shared cache folder, outside the
    // product's own; a few shaders compile at each start instead.
    if (qEnvironmentVariableIsEmpty("QT_DISABLE_SHADER_DISK_CACHE")) {
        qputenv("QT_DISABLE_SHADER_DISK_CACHE", "1");
    }
    // The application name is the windows' WM_CLASS class (the desktop entry's
    // StartupWMClass) and Qt's cache folder, so it is the product's folder name;
    // the windows' titles carry the name a person reads. Qt reads the class once, at
    // its first window (the renderer check's hidden one where OpenGL is missing), so
    // the names come before the application exists.
    QApplication::setApplicationName(
        QString::fromUtf8(applicationWindowClass.data(), qsizetype(applicationWindowClass.size())));
    QApplication::setDesktopFileName(QString::fromUtf8(applicationDesktopId.data(), qsizetype(applicationDesktopId.size())));
}

// The arguments Qt gets: the process's own as Qt is to read them (see
// QuandrelAppEntry::qtArguments), with the window instance as Qt's -name unless the
// user gave one, so the real executable's name never shows. Qt keeps pointers into
// them for the application's life, so they stay where they are made.
class QtArguments {
public:
    explicit QtArguments(const std::vector<std::string>& arguments)
        : values_(QuandrelAppEntry::qtArguments(arguments, std::getenv("QT_QPA_PLATFORM"))) {
        if (!values_.empty() && qEnvironmentVariableIsEmpty("RESOURCE_NAME") &&
            std::none_of(arguments.begin(), arguments.end(),
                         [](const std::string& a) { return a == "-name" || a == "--name"; })) {
            values_.insert(values_.begin() + 1, {"-name", std::string(windowInstance)});
        }
        for (std::string& value : values_) {
            pointers_.push_back(value.data());
        }
        count_ = int(pointers_.size());
        pointers_.push_back(nullptr);
    }
    QtArguments(const QtArguments&) = delete;
    QtArguments& operator=(const QtArguments&) = delete;

    int& count() { return count_; }
    char** values() { return pointers_.data(); }

private:
    std::vector<std::string> values_;
    std::vector<char*> pointers_;
    int count_ = 0;
};

void installSoftwareUpdateEnvironment(const std::shared_ptr<MainQueue>& mainQueue) {
    auto updates = SoftwareUpdateEnvironment::standard(mainQueue);
    updates.productKey = [] { return ProductIdentity::current(); };
    updates.apiOrigin = std::string(DeploymentProfile::apiOrigin);
    updates.portalOrigin = std::string(DeploymentProfile::portalOrigin);
    updates.texts = {Strings::softwareUpdateNotConfigured(), Strings::softwareUpdateIdle(),
                     Strings::softwareUpdateChecking(),      Strings::softwareUpdateCurrent(),
                     Strings::softwareUpdateAvailable(),     Strings::softwareUpdateNetworkFailed(),
                     Strings::softwareUpdateRejected(),      Strings::softwareUpdateBrowserFailed()};
    SoftwareUpdateController::installSharedEnvironment(std::move(updates));
}

// The model's environment over Qt and the system, completed. `cameraProcesses`
// receives the camera process it starts, which the application ends at exit.
AppEnvironment
applicationEnvironment(QQmlApplicationEngine& engine, const std::shared_ptr<MainQueue>& mainQueue,
                       std::shared_ptr<CameraExtensionProcessSystem>& cameraProcesses) {
    AppEnvironment environment;
    environment.executor = mainQueue;
    environment.listenerPort =
        QuandrelAppEntry::listenerPort(std::getenv("QUANDREL_LISTENER_PORT"), environment.listenerPort);
    environment.makeCastingWindow = makeQtCastingWindowFactory(engine, mainQueue);
    environment.notifications = std::make_shared<AppNotificationCenter>();
    environment.cameraReceiverEnvironment = CameraReceiverEnvironment::standard();
    cameraProcesses = std::make_shared<CameraExtensionProcessSystem>(
        CameraReceiverReadiness::embeddedExtensionURL(environment.cameraReceiverEnvironment.bundle),
        CameraSinkPublisher::defaultSocketFolder(),
        CameraReceiverReadiness::activeExtensionBuildMarkerURL(
            environment.cameraReceiverEnvironment));
    environment.cameraExtensionManager =
        CameraExtensionManager::make(environment.cameraReceiverEnvironment, cameraProcesses);
    environment.fileChooser = std::make_shared<QtFileChooser>(standardDownloadFolder());
    environment.captureSupportWindow = &SupportReportPresenter::captureApplicationWindow;
    return std::move(environment).completed();
}

// The tray presence and its main window, made the first time the delegate needs
// them; they live as long as the application.
struct BackgroundPresenceSlot {
    std::shared_ptr<BackgroundPresence> presence;
    QPointer<QQuickWindow> mainWindow;
};

// What the delegate reaches of the application: its windows, notifications, usage
// records, updates and the tray presence (made into `slot`).
AppDelegate::Services
delegateServices(const std::shared_ptr<QtShellApplication>& application,
                 const std::shared_ptr<AppModel>& model,
                 const std::shared_ptr<AppNotificationCenter>& notifications,
                 const std::shared_ptr<UsageAnalytics>& analytics,
                 const std::shared_ptr<MainQueue>& mainQueue, BackgroundPresenceSlot& slot) {
    AppDelegate::Services services;
    services.application = application;
    services.observeNotification = [notifications](std::string_view name,
                                                   AppDelegate::NotificationHandler handler) {
        notifications->addObserver(std::string(name), [handler = std::move(handler)](
                                                          const AppNotificationCenter::Notification& n) {
            handler(n.openSettings);
        });
    };
    services.postNotification = [notifications](std::string_view name) {
        notifications->post({std::string(name), std::nullopt});
    };
    services.installSupportReportingText = [] { Strings::installSupportReportingText(); };
    services.captureUsageEpoch = [analytics] { return analytics->captureEpoch(); };
    services.recordAppOpened = [analytics](const std::optional<UsageAnalytics::Epoch>& epoch) {
        analytics->record(UsageAnalyticsEvent::appOpened, epoch);
    };
    services.startSoftwareUpdates = [] { SoftwareUpdateController::shared()->start(); };
    // The tray presence over Qt, made the first time the delegate needs it.
    services.makeBackgroundPresence = [&slot, application, model, notifications, mainQueue](
                                          std::function<void(bool)> open, std::function<void()> quit) {
        BackgroundViewBridge::Actions actions;
        actions.decide = [model](const BackgroundApprovalPresentation& approval, bool allowed) {
            model->decideBackgroundApproval(approval, allowed);
        };
        actions.dismiss = [model](const std::string& id) { model->dismissBackgroundInformationalStatus(id); };
        actions.chooseCameraPurpose = [model](bool direct) { model->chooseCameraPurpose(direct); };
        actions.postOpenMainWindow = [notifications] {
            notifications->post({std::string(AppNotificationCenter::openMainWindow), std::nullopt});
        };
        auto& presence = slot.presence;
        presence = BackgroundPresence::make(*application, std::move(actions));
        // Closing the window asks whether a tray leads back to it, and says so there once.
        application->setTray(
            {[] { return QSystemTrayIcon::isSystemTrayAvailable(); },
             [item = std::weak_ptr<StatusItem>(presence->statusItem)](const std::string& text) {
                 if (const auto icon = item.lock()) {
                     icon->showNotice(text);
                 }
             }});
        auto controller = BackgroundPresenceController::make(presence->ports(*mainQueue), std::move(open),
                                                                std::move(quit));
        if (slot.mainWindow) {
            presence->watch(controller, slot.mainWindow, application->port(slot.mainWindow));
        }
        return controller;
    };
    services.terminationCleanupTitle = Strings::terminationCleanupTitle();
    services.terminationCleanupStayOpen = Strings::terminationCleanupStayOpen();
    services.backgroundCloseHint = Strings::backgroundCloseHint();
    services.closedToTrayNotice = Strings::backgroundClosedToTray();
    return services;
}

// The settings window's content: its pages over the model, the update checker,
// the folder chooser and the privacy page's own bridge.
auto settingsContentFactory(const std::shared_ptr<AppModel>& model,
                            const std::shared_ptr<AppModelChanges>& changes,
                            const std::shared_ptr<UsageAnalytics>& analytics) {
    return [model, changes, analytics](std::shared_ptr<SettingsWindowPresentation>,
                                       std::function<void()> onClose, std::function<void()> onBetaReport) {
        SettingsViewBridge::Dependencies dependencies;
        dependencies.model = model;
        dependencies.changes = changes;
        dependencies.updates = SoftwareUpdateController::shared();
        dependencies.analyticsOptedIn = [analytics] { return analytics->isOptedIn(); };
        dependencies.folderChooser = std::make_shared<QtFolderChooser>([]() -> QWindow* {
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
        dependencies.portalOrigin = std::string(DeploymentProfile::portalOrigin);
        dependencies.version = AppVersionPresentation::current();
        dependencies.trayHostRunning = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
        SettingsView::Actions settingsActions;
        settingsActions.onBetaReport = std::move(onBetaReport);
        settingsActions.onClose = std::move(onClose);
        auto content = std::make_shared<SettingsViewBridge>(
            std::move(dependencies), std::move(settingsActions),
            QString::fromStdString(Strings::commonSettings()));
        content->setPrivacyPage(new SettingsPrivacyPageBridge(
            SettingsPrivacyPageBridge::facadeOver(analytics),
            [](const std::string& address) { return platform::openURIWithDefaultApplication(address); }));
        return ShellContent(std::move(content));
    };
}

// What the main window's commands do: quit, settings, updates, links, closing.
MainWindowBridge::Actions mainWindowActions(const std::weak_ptr<AppDelegate>& weakDelegate,
                                               const std::shared_ptr<QtShellApplication>& application,
                                               const std::shared_ptr<AppModel>& model,
                                               const std::shared_ptr<AppModelChanges>& changes,
                                               const std::shared_ptr<AppNotificationCenter>& notifications,
                                               const std::shared_ptr<UsageAnalytics>& analytics) {
    MainWindowBridge::Actions actions;
    actions.quit = [weakDelegate] {
        if (const auto d = weakDelegate.lock()) {
            d->terminate();
        }
    };
    actions.openSettings = [notifications] {
        notifications->post({std::string(AppNotificationCenter::openMainWindow), true});
    };
    actions.checkForUpdates = [] { SoftwareUpdateController::shared()->check(); };
    actions.openURL = [](const std::string& url) { return platform::openURIWithDefaultApplication(url); };
    actions.closeMainWindow = [weakDelegate] {
        if (const auto d = weakDelegate.lock()) {
            if (const auto window = d->findMainWindow()) {
                window->requestClose();
            }
        }
    };
    actions.homeShell.application = application;
    actions.homeShell.settingsContent = settingsContentFactory(model, changes, analytics);
    return actions;
}

// The main window's bridge, owned by the application, with the home's region
// selector and QR images.
MainWindowBridge* makeMainWindowBridge(QApplication& app, QQmlApplicationEngine& engine,
                                          const std::shared_ptr<AppModel>& model,
                                          const std::shared_ptr<AppModelChanges>& changes,
                                          MainWindowBridge::Actions actions) {
    auto* bridge = new MainWindowBridge(model, changes, std::move(actions), &app);
    // The menu's update check follows Settings': off, with the same reason, where the
    // build has no update service.
    const auto followUpdates = [bridge = QPointer<MainWindowBridge>(bridge)](
                                   const SoftwareUpdateSnapshot& snapshot) {
        if (bridge) {
            bridge->setUpdatesUnavailableReason(snapshot.available ? QString()
                                                                   : QString::fromStdString(snapshot.status));
        }
    };
    followUpdates(SoftwareUpdateController::shared()->snapshot());
    SoftwareUpdateController::shared()->addObserver(followUpdates);
    // "Select signing area" marks the region over every monitor.
    bridge->homeViewBridge()->view().signaturePad().setRegionSelector(
        std::make_shared<SignaturePadRegionSelector>(
            std::make_shared<QtSignaturePadRegionSelectorPort>()),
        &QtSignaturePadRegionSelectorPort::targetScreens);
    engine.addImageProvider(QString::fromLatin1(HomeQRImageProvider::name),
                            bridge->homeViewBridge()->makeQRImageProvider());
    return bridge;
}

// The main window over `bridge`, or null when it could not be loaded.
QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, MainWindowBridge* bridge) {
    engine.setInitialProperties({{QStringLiteral("bridge"), QVariant::fromValue<QObject*>(bridge)}});
    engine.load(QUrl(QStringLiteral("qrc:/Quandrel/Views/Main.qml")));
    return engine.rootObjects().isEmpty() ? nullptr
                                          : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
}

// QUANDREL_DRAWN_TEXTS_FILE (a test's walk): the plain texts the main window draws, one a
// line, written anew a moment after each frame that changed them, so the walk can find
// each in the accessibility tree.
void writeDrawnTextsWhenAsked(QQuickWindow* mainWindow) {
    const QString path = qEnvironmentVariable("QUANDREL_DRAWN_TEXTS_FILE");
    if (path.isEmpty()) {
        return;
    }
    auto* timer = new QTimer(mainWindow);
    timer->setSingleShot(true);
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, mainWindow, [mainWindow, path, last = QString()]() mutable {
        const QStringList texts = drawnPlainTexts(mainWindow->contentItem());
        const QString drawn = texts.join(QLatin1Char('\n')) + QLatin1Char('\n');
        if (drawn == last) {
            return;
        }
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(drawn.toUtf8()) >= 0 && file.commit()) {
            last = drawn;
        }
    });
    QObject::connect(mainWindow, &QQuickWindow::frameSwapped, timer, [timer] {
        if (!timer->isActive()) {
            timer->start();
        }
    });
}

// The model and the delegate follow what the user sees of the main window and
// whether the application is active.
void followMainWindow(QApplication& app, QQuickWindow* mainWindow,
                      const std::shared_ptr<AppModel>& model,
                      const std::weak_ptr<AppDelegate>& weakDelegate,
                      const std::shared_ptr<AppShellModel>& shellModel,
                      const BackgroundPresenceSlot& slot) {
    // The scene phase follows what the user can see of the main window.
    auto reportPhase = [model, mainWindow, last = std::make_shared<std::string>()] {
        const std::string phase(scenePhase(mainWindow->isVisible(),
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
                     [weakDelegate, &presence = slot.presence](Qt::ApplicationState s) {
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
}

// The first quit signal runs the quit under a deadline; later ones find it under way.
std::unique_ptr<QSocketNotifier>
listenForQuitSignals(int signalPipe, QApplication& app,
                     const std::weak_ptr<AppDelegate>& weakDelegate) {
    if (signalPipe < 0) {
        return nullptr;
    }
    auto signalNotifier = std::make_unique<QSocketNotifier>(signalPipe, QSocketNotifier::Read);
    QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &app, [weakDelegate] {
        if (!QuitSignals::drain() || !QuitSignals::beginQuit()) {
            return;
        }
        QuitSignals::armDeadline(QuitSignals::quitDeadline, 1);
        if (const auto d = weakDelegate.lock()) {
            d->terminateForSignal();
        } else {
            QApplication::quit();
        }
    });
    return signalNotifier;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // The process is named as people start it, whichever path started it (the login
    // launcher starts the application folder's executable).
    ::prctl(PR_SET_NAME, QuandrelAppEntry::commandName.data());
    const std::vector<std::string> arguments(argv, argv + argc);
    const bool background = QuandrelAppEntry::isBackgroundLaunch(arguments);
    if (const auto status = answerBeforeStarting(arguments)) {
        return *status;
    }
    useOneDisplay(arguments);
    // From here on a quit signal is taken by the main loop (before it runs, it waits in
    // the pipe). Before the lock and its socket: a start in the background of a shell
    // inherits SIGINT ignored, so a signal that came before the handlers would be lost.
    const int signalPipe = QuitSignals::install();
    std::unique_ptr<SingleInstance> instance;
    if (const auto status = becomeTheOneInstance(background, instance)) {
        return *status;
    }
    // The one instance from here on: an extended display a crashed run left, and the
    // windows on it, are cleared before any window of this run shows.
    const auto swept = HostScreenRuntime::sweepStaleVirtualDisplays(*platform::x11WindowSystem());
    if (!swept.empty()) {
        std::fprintf(stderr, "quandrel: removed %s\n", QuandrelAppEntry::sweptDisplays(swept.size()).c_str());
    }

    prepareQtEnvironment();
    QtArguments qtArguments(arguments);
    QApplication app(qtArguments.count(), qtArguments.values());
    chooseQuickRenderer();
    quandrel::TessalyFonts::initializeKit();
    QApplication::setWindowIcon(appIcon());
    QApplication::setQuitOnLastWindowClosed(false);

    const auto folder = executableFolder();
    auto mainQueue = std::make_shared<MainQueue>();
    const auto hangWatchdog = platform::startCrashAndHangReports(mainQueue);
    installSoftwareUpdateEnvironment(mainQueue);

    // Made before the model: the casting windows the model asks for are drawn by it.
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));

    std::shared_ptr<CameraExtensionProcessSystem> cameraProcesses;
    auto environment = applicationEnvironment(engine, mainQueue, cameraProcesses);
    const auto notifications = environment.notifications;
    const auto analytics = environment.analytics;
    auto preferences = std::make_shared<AppPreferencesStore>(environment.userDefaults);
    // Before anything loads QML (whose cache Qt keeps in the cache folder).
    adoptFormerProductFolders(preferences->load().fileReceiveFolder);
    const auto model = AppModel::make(std::move(preferences), std::move(environment));
    const auto changes = AppModelChanges::attach(*model);
    const auto shellModel = std::make_shared<AppShellModel>(model, changes);

    const auto application = std::make_shared<QtShellApplication>(engine, mainQueue, arguments);
    BackgroundPresenceSlot presence;
    const auto delegate = AppDelegate::make(
        delegateServices(application, model, notifications, analytics, mainQueue, presence));
    std::weak_ptr<AppDelegate> weakDelegate = delegate;

    auto* bridge = makeMainWindowBridge(
        app, engine, model, changes,
        mainWindowActions(weakDelegate, application, model, changes, notifications, analytics));
    auto* mainWindow = loadMainWindow(engine, bridge);
    if (mainWindow == nullptr) {
        std::fprintf(stderr, "quandrel: the main window could not be loaded\n");
        return 1;
    }
    presence.mainWindow = mainWindow;
    // The support report sheet, while the model holds a report context.
    engine.addImageProvider(QString::fromLatin1(SupportScreenshotImageProvider::providerName),
                            new SupportScreenshotImageProvider());
    SupportReportPresenter::Ports supportPorts;
    supportPorts.mainWindow = [mainWindow]() -> QWindow* { return mainWindow; };
    supportPorts.openLink = [](const std::string& url) {
        return platform::openURIWithDefaultApplication(url);
    };
    SupportReportPresenter supportReport(engine, model, changes, std::move(supportPorts));
    followMainWindow(app, mainWindow, model, weakDelegate, shellModel, presence);
    writeDrawnTextsWhenAsked(mainWindow);

    // The settings window belongs to the home; the open-settings notification asks
    // for it while the command and the home allow it.
    const auto settingsToken =
        notifications->addObserver(std::string(AppNotificationCenter::openSettings),
                                   [bridge](const AppNotificationCenter::Notification&) {
                                       if (bridge->settingsEnabled()) {
                                           bridge->homeViewBridge()->openSettingsIfAvailable();
                                       }
                                   });

    // A later start of the application asks this one to reopen; it hears the answer
    // once the main thread has taken the request.
    if (instance) {
        instance->setReopenHandler([mainQueue, weakDelegate](std::function<void()> acknowledge) {
            mainQueue->async([weakDelegate, acknowledge = std::move(acknowledge)] {
                if (const auto d = weakDelegate.lock()) {
                    d->requestReopen();
                }
                acknowledge();
            });
        });
    }
    const auto signalNotifier = listenForQuitSignals(signalPipe, app, weakDelegate);

    delegate->setModel(shellModel);
    mainQueue->async([delegate] { delegate->applicationDidFinishLaunching(); });
    const int status = QApplication::exec();

    // The teardown is bounded, whatever arrives during it; a later start waits for the lock.
    QuitSignals::armDeadline(QuitSignals::quitDeadline, status == 0 ? 1 : status);
    if (instance) {
        instance->stopTakingReopenRequests();
    }
    // An update request still running would outlive the application's state.
    SoftwareUpdateController::shared()->shutdown();
    // The camera process this run started ends with it.
    if (!cameraProcesses->endStartedProcess(std::chrono::seconds(3))) {
        std::fprintf(stderr, "quandrel: the camera process did not end when asked\n");
    }
    notifications->removeObserver(settingsToken);
    if (const auto& settings = bridge->homeViewBridge()->view().settingsWindow()) {
        settings->close(false);
    }
    // Pool workers still alive at exit would be cut off before their per-thread
    // cleanup; idle ones leave now, busy ones get a moment to finish.
    platform::finishGlobalWork(std::chrono::seconds(2));
    return status;
}
