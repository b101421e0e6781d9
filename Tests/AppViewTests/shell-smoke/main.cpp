// The shell's delegate over the Qt Quick ports and the real main window, with a
// model that only records: splash, reveal, hiding on close and quitting on a
// real X server, without the workspace stack.
//   QuandrelAppShellSmoke [--tessaly-background-launch]

#include "App/Bridge/MainQueue.hpp"
#include "App/Bridge/StartupSplashBridge.hpp"
#include "App/Shell/SettingsWindowController.hpp"
#include "App/Shell/AppDelegate.hpp"
#include "App/Views/QtShellApplication.hpp"

#include "App/Views/Kit/TessalyFonts.hpp"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QVariantMap>

#include <cstdio>

using namespace quandrel;

namespace {

class RecordingModel final : public ShellModel {
public:
    void setMainWindowVisible(bool visible) override { std::printf("model: visible %d\n", visible); }
    void setAppInForeground(bool foreground) override { std::printf("model: foreground %d\n", foreground); }
    void recordReopenRequest(bool) override {}
    void appScenePhaseChanged(std::string_view) override {}
    void
    prepareForApplicationTermination(std::function<void(std::optional<std::string>)> completion) override {
        std::printf("model: teardown\n");
        completion(std::nullopt);
    }
    void markCleanApplicationExit() override { std::printf("model: clean exit\n"); }
};

class StubBridge final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString page MEMBER page CONSTANT)
    Q_PROPERTY(bool terminationPending MEMBER terminationPending CONSTANT)
    Q_PROPERTY(bool hasIdentityError MEMBER hasIdentityError CONSTANT)
    Q_PROPERTY(QString identityErrorMessage MEMBER identityErrorMessage CONSTANT)
    Q_PROPERTY(bool settingsEnabled MEMBER settingsEnabled CONSTANT)
    Q_PROPERTY(QVariantMap home MEMBER home CONSTANT)
    Q_PROPERTY(QObject* firstRunView MEMBER firstRunView CONSTANT)
    Q_PROPERTY(QVariantMap texts MEMBER texts CONSTANT)
public:
    QString page = QStringLiteral("home");
    bool terminationPending = false;
    bool hasIdentityError = false;
    QString identityErrorMessage;
    bool settingsEnabled = true;
    QVariantMap home{{"statusTitle", "Ready to connect"},
                     {"localName", "Smoke test computer"},
                     {"availability", "This computer only"}};
    QObject* firstRunView = nullptr;
    QVariantMap texts{{"appName", "Zorvalis"},
                      {"homeTitle", "Bring your devices together."},
                      {"commonQuit", "Quit"},
                      {"commonSettings", "Settings"},
                      {"settingsCheckUpdates", "Check for updates"}};
    std::function<void()> onQuit;
    std::function<void()> onClose;
    std::function<void()> onSettings;
    Q_INVOKABLE void quit() { onQuit(); }
    Q_INVOKABLE void openSettings() { onSettings(); }
    Q_INVOKABLE void checkForUpdates() {}
    Q_INVOKABLE void closeMainWindow() { onClose(); }
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion");
    QApplication app(argc, argv);
    quandrel::TessalyFonts::initializeKit();
    QApplication::setQuitOnLastWindowClosed(false);
    auto queue = std::make_shared<MainQueue>();
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    const auto application =
        std::make_shared<QtShellApplication>(engine, queue, std::vector<std::string>(argv, argv + argc));
    AppDelegate::Services services;
    services.application = application;
    const auto delegate = AppDelegate::make(services);
    const auto model = std::make_shared<RecordingModel>();

    StubBridge bridge;
    bridge.onQuit = [delegate] { delegate->terminate(); };
    bridge.onClose = [delegate] {
        if (const auto window = delegate->findMainWindow()) {
            window->requestClose();
        }
    };
    const auto settings = SettingsWindowController::make(application, "Settings");
    bridge.onSettings = [settings, delegate] {
        settings->present(
            [delegate] { return delegate->findMainWindow(); },
            [](std::shared_ptr<SettingsWindowPresentation> presentation, std::function<void()> close) {
                return ShellContent(std::make_shared<SettingsContentBridge>(
                    QStringLiteral("Settings"), std::move(presentation), std::move(close)));
            });
    };
    engine.setInitialProperties({{QStringLiteral("bridge"), QVariant::fromValue<QObject*>(&bridge)}});
    engine.load(QUrl(QStringLiteral("qrc:/Quandrel/Views/Main.qml")));
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    delegate->setModel(model);
    queue->async([delegate] { delegate->applicationDidFinishLaunching(); });
    return QApplication::exec();
}

#include "main.moc"
