#include "App/Model/AppEnvironment.hpp"

#include "Platform/Camera/Camera.hpp"
#include "Platform/Capture/Capture.hpp"
#include "Platform/Clock/Clock.hpp"
#include "Platform/Desktop/Desktop.hpp"
#include "Platform/Desktop/DesktopApplications.hpp"
#include "Platform/Desktop/FileManager.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Host/HostName.hpp"
#include "Platform/Input/Input.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+IdentityResolver.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+Watch.hpp"
#include "Platform/Power/Power.hpp"
#include "Platform/SystemLog/SystemLog.hpp"
#include "App/Shell/DesktopEntry.hpp"

#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <unistd.h>

extern char** environ;

namespace quandrel {

void AppNotificationCenter::post(const Notification& notification) {
    std::vector<Observer> matching;
    {
        std::lock_guard guard(mutex_);
        for (const auto& [token, entry] : observers_) {
            if (entry.first == notification.name) {
                matching.push_back(entry.second);
            }
        }
    }
    for (const auto& observer : matching) {
        observer(notification);
    }
}

std::uint64_t AppNotificationCenter::addObserver(std::string name, Observer observer) {
    std::lock_guard guard(mutex_);
    const auto token = nextToken_++;
    observers_.emplace(token, std::make_pair(std::move(name), std::move(observer)));
    return token;
}

void AppNotificationCenter::removeObserver(std::uint64_t token) {
    std::lock_guard guard(mutex_);
    observers_.erase(token);
}

namespace {

class LibraryJourney final : public AppAnalyticsJourney {
public:
    LibraryJourney(const std::shared_ptr<UsageAnalytics>& analytics,
                   const std::optional<UsageAnalytics::Epoch>& epoch)
        : journey_(analytics, epoch,
                   [] { return static_cast<double>(platform::monotonicNanoseconds()) / 1e9; }) {}
    void pairingEstablished() override { journey_.pairingEstablished(); }
    void workspaceActivated() override { journey_.workspaceActivated(); }
    void workspaceEnded() override { journey_.workspaceEnded(); }
    void request(UsageAnalyticsFeature feature, const std::optional<std::string>& owner,
                 const std::optional<std::string>& currentOwner,
                 const std::optional<UsageAnalytics::Epoch>& epoch, std::optional<std::int64_t> fileCount,
                 std::optional<std::int64_t> transferBytes,
                 std::optional<UsageAnalyticsClipboardFormat> clipboardFormat) override {
        journey_.request(feature, owner, currentOwner, epoch, fileCount, transferBytes, clipboardFormat);
    }
    void observe(UsageAnalyticsFeature feature, const std::optional<std::string>& owner,
                 UsageAnalyticsJourney::Phase phase,
                 std::optional<UsageAnalyticsDirection> direction) override {
        journey_.observe(feature, owner, phase, direction);
    }
    void endFeature(UsageAnalyticsFeature feature) override { journey_.endFeature(feature); }
    void transferVerified(const std::string& owner, UsageAnalyticsDirection direction) override {
        journey_.transferVerified(owner, direction);
    }

private:
    UsageAnalyticsJourney journey_;
};

// No system-extension service exists here: the extension is never found, so the
// manager reports what it sees of the bundle and never asks to activate.
class NoCameraExtensionSystem final : public CameraExtensionSystem {
public:
    void submitActivationRequest(std::string_view, std::shared_ptr<platform::DispatchQueue> queue,
                                 std::weak_ptr<CameraExtensionRequestDelegate> delegate) override {
        answer(std::move(queue), std::move(delegate), [](CameraExtensionRequestDelegate& d) {
            d.requestFailed("No system extension service.");
        });
    }
    void submitPropertiesRequest(std::string_view, std::shared_ptr<platform::DispatchQueue> queue,
                                 std::weak_ptr<CameraExtensionRequestDelegate> delegate) override {
        answer(std::move(queue), std::move(delegate),
               [](CameraExtensionRequestDelegate& d) { d.foundProperties({}); });
    }

private:
    template <class Body>
    static void answer(std::shared_ptr<platform::DispatchQueue> queue,
                       std::weak_ptr<CameraExtensionRequestDelegate> delegate, Body body) {
        queue->async([delegate = std::move(delegate), body] {
            if (auto strong = delegate.lock()) {
                body(*strong);
            }
        });
    }
};

std::map<std::string, std::string> currentProcessEnvironment() {
    std::map<std::string, std::string> values;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos) {
            values.emplace(text.substr(0, equals), text.substr(equals + 1));
        }
    }
    return values;
}

} // namespace

std::filesystem::path standardDownloadFolder() {
    std::filesystem::path home;
    if (const char* value = std::getenv("HOME"); value != nullptr && *value != '\0') {
        home = value;
    } else {
        home = std::filesystem::temp_directory_path();
    }
    std::filesystem::path downloads = home / "Downloads";
    if (const auto config = platform::userConfigDirectory()) {
        std::ifstream file(*config / "user-dirs.dirs");
        std::stringstream text;
        text << file.rdbuf();
        if (auto value = platform::environmentFileValue(text.str(), "XDG_DOWNLOAD_DIR")) {
            // "$HOME" only as a whole first component: "$HOMEDIR/x" is no folder of home.
            if (*value == "$HOME" || value->rfind("$HOME/", 0) == 0) {
                *value = home.string() + value->substr(5);
            }
            if (!value->empty() && value->front() == '/') {
                downloads = *value;
            }
        }
    }
    return downloads;
}

std::filesystem::path standardCacheBase() {
    if (const char* value = std::getenv("XDG_CACHE_HOME"); value != nullptr && value[0] == '/') {
        return value;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".cache";
    }
    return {};
}

namespace {

std::vector<std::filesystem::path>
moveFormerFolders(const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& moves) {
    std::vector<std::filesystem::path> moved;
    const platform::SystemLog log("com.vornik.quandrel", "folders");
    for (const auto& [from, to] : moves) {
        switch (platform::moveFolderUnlessTargetExists(from, to)) {
        case platform::FolderMove::moved:
            log.notice("moved " + from.string() + " to " + to.string());
            moved.push_back(to);
            break;
        case platform::FolderMove::targetExists:
            log.notice("kept " + from.string() + ": " + to.string() + " exists");
            break;
        case platform::FolderMove::failed:
            log.error("could not move " + from.string() + " to " + to.string());
            break;
        case platform::FolderMove::nothingToMove:
            break;
        }
    }
    return moved;
}

} // namespace

std::optional<std::filesystem::path> adoptFormerCacheFolder() {
    const auto cache = standardCacheBase();
    if (cache.empty()) {
        return std::nullopt;
    }
    const auto moved = moveFormerFolders(
        {{cache / std::string(formerProductFolderName), cache / std::string(applicationWindowClass)}});
    return moved.empty() ? std::nullopt : std::optional(moved.front());
}

std::vector<std::filesystem::path>
adoptFormerProductFolders(const std::optional<std::string>& chosenReceiveFolder) {
    namespace fs = std::filesystem;
    const std::string former(formerProductFolderName);
    const std::string current(applicationWindowClass);
    std::vector<std::pair<fs::path, fs::path>> moves;
    if (const auto cache = standardCacheBase(); !cache.empty()) {
        moves.emplace_back(cache / former, cache / current);
    }
    const auto downloads = standardDownloadFolder();
    const auto formerReceive = (downloads / former).lexically_normal();
    bool chosenInside = false;
    if (chosenReceiveFolder) {
        const auto chosen = fs::path(*chosenReceiveFolder).lexically_normal();
        const auto relative = chosen.lexically_relative(formerReceive);
        chosenInside = !relative.empty() && *relative.begin() != "..";
    }
    if (!chosenInside) {
        moves.emplace_back(formerReceive, downloads / current);
    }
    return moveFormerFolders(moves);
}

namespace {

// The application's own folder inside the download folder.
std::filesystem::path standardFileReceiveRoot() {
    return standardDownloadFolder() / std::string(applicationWindowClass);
}

// The login item starts the launcher installed beside this executable. A build
// without it cannot start at login: the controller reports that, and writes no
// entry that would name a missing program.
std::shared_ptr<LaunchAtLoginController> standardLaunchAtLoginController() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        auto launcher = executable.parent_path() / loginItemLauncherName;
        if (::access(launcher.c_str(), X_OK) == 0) {
            platform::LoginItem item(std::string(applicationDesktopId), std::move(launcher),
                                     {std::string(applicationDisplayName), std::string(applicationDesktopId)});
            try {
                item.adoptFormerEntry(formerLoginItemIdentifier);
                item.adoptFormerLauncher(executable.parent_path() / formerLoginItemLauncherName);
            } catch (const std::exception& failure) {
                platform::SystemLog("com.vornik.quandrel", "login-item")
                    .error(std::string("the former autostart entry stays: ") + failure.what());
            }
            return std::make_shared<LaunchAtLoginController>(std::move(item));
        }
    }
    return std::make_shared<LaunchAtLoginController>();
}

// Until the interface installs its own chooser, every request is dismissed.
class DismissingFileChooser final : public FileChooser {
public:
    void chooseFiles(const std::string&, Answer answer) override { answer(std::nullopt); }
};

// The build's list of camera viewers, comma-separated.
std::vector<std::string> standardCameraViewerDesktopIDs() {
    std::vector<std::string> ids;
    std::string_view list = QUANDREL_CAMERA_VIEWER_DESKTOP_IDS;
    while (!list.empty()) {
        const auto comma = list.find(',');
        if (const auto id = list.substr(0, comma); !id.empty()) {
            ids.emplace_back(id);
        }
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return ids;
}

} // namespace

std::shared_ptr<AppAnalyticsJourney>
makeUsageAnalyticsJourney(const std::shared_ptr<UsageAnalytics>& analytics,
                          const std::optional<UsageAnalytics::Epoch>& epoch) {
    return std::make_shared<LibraryJourney>(analytics, epoch);
}

bool standardScreenCaptureAllowed() {
    try {
        platform::checkCaptureAccess();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool standardAccessibilityAllowed() {
    try {
        // On Wayland, whether the desktop can be asked; on X11, whether XTest answers.
        return platform::desktopInputAvailable();
    } catch (const std::exception&) {
        return false;
    }
}

AppEnvironment AppEnvironment::standard() {
    return AppEnvironment{}.completed();
}

AppEnvironment AppEnvironment::completed() && {
    auto e = std::move(*this);
    if (!e.executor) {
        e.executor = std::make_shared<platform::DispatchQueueExecutor>("com.vornik.tessaly.app-model");
    }
    if (!e.dispatchGlobal) {
        e.dispatchGlobal = [](platform::QualityOfService qos, platform::DispatchWork work) {
            platform::dispatchGlobal(qos, std::move(work));
        };
    }
    if (!e.now) {
        e.now = [] { return std::chrono::system_clock::now(); };
    }
    if (!e.userDefaults) {
        e.userDefaults = std::make_shared<platform::UserDefaults>(platform::UserDefaults::standardFile());
    }
    if (!e.keychain) {
        // Without a keychain the identity cannot be loaded and the model runs without a service.
        try {
            e.keychain = platform::openUserKeychain();
        } catch (const std::exception&) {
            e.keychain = nullptr;
        }
    }
    if (!e.deviceIdentityStore) {
        e.deviceIdentityStore = [] { return DeviceIdentityStore::makeDefault(); };
    }
    if (!e.serviceDependencies) {
        e.serviceDependencies = [] { return WorkspaceServiceDependencies{}; };
    }
    if (!e.hostName) {
        e.hostName = [] { return platform::localizedHostName(); };
    }
    if (e.processEnvironment.empty()) {
        e.processEnvironment = currentProcessEnvironment();
    }
    if (!e.sessionHistory) {
        e.sessionHistory = WorkspaceSessionHistory::persistent();
    }
    if (!e.cameraReceiverEnvironment.containerURL) {
        e.cameraReceiverEnvironment = CameraReceiverEnvironment::standard();
    }
    if (!e.cameraExtensionManager) {
        e.cameraExtensionManager = CameraExtensionManager::make(
            e.cameraReceiverEnvironment, std::make_shared<NoCameraExtensionSystem>());
    }
    if (!e.analytics) {
        e.analytics = UsageAnalytics::shared();
    }
    if (!e.journeyMaker) {
        e.journeyMaker = &makeUsageAnalyticsJourney;
    }
    auto& f = e.facts;
    if (!f.screenCaptureAllowed) {
        f.screenCaptureAllowed = &standardScreenCaptureAllowed;
    }
    if (!f.accessibilityAllowed) {
        f.accessibilityAllowed = &standardAccessibilityAllowed;
    }
    if (!f.lowPowerMode) {
        f.lowPowerMode = &platform::lowPowerModeEnabled;
    }
    if (!f.thermalState) {
        f.thermalState = [] { return -1; };
    }
    if (!f.releaseChannel) {
        f.releaseChannel = [] { return ReleaseChannels::current(); };
    }
    if (!f.uptime) {
        f.uptime = [] { return static_cast<double>(platform::monotonicNanoseconds()) / 1e9; };
    }
    if (!e.launchAtLoginController) {
        e.launchAtLoginController = standardLaunchAtLoginController();
    }
    if (!e.launchStateStore) {
        e.launchStateStore = std::make_shared<LaunchStateStore>();
    }
    if (!e.supportIncidentTracker) {
        e.supportIncidentTracker = std::make_shared<SupportIncidentTracker>();
    }
    if (!e.notifications) {
        e.notifications = std::make_shared<AppNotificationCenter>();
    }
    if (!e.defaultFileReceiveRoot) {
        e.defaultFileReceiveRoot = &standardFileReceiveRoot;
    }
    if (!e.openSystemSettings) {
        e.openSystemSettings = &platform::openSystemSettings;
    }
    if (!e.fileChooser) {
        e.fileChooser = std::make_shared<DismissingFileChooser>();
    }
    if (!e.showFolder) {
        e.showFolder = &platform::showFolderInFileManager;
    }
    if (!e.revealFiles) {
        e.revealFiles = &platform::showItemsInFileManager;
    }
    if (e.cameraViewerDesktopIDs.empty()) {
        e.cameraViewerDesktopIDs = standardCameraViewerDesktopIDs();
    }
    if (!e.launchApplication) {
        e.launchApplication = &platform::launchFirstInstalledApplication;
    }
    if (!e.windowSystem) {
        e.windowSystem = platform::x11WindowSystem();
    }
    if (!e.displays) {
        e.displays = std::make_shared<platform::CachedCaptureDisplays>(std::chrono::nanoseconds(0));
    }
    if (!e.discoverWithDiagnostics) {
        e.discoverWithDiagnostics = [](double timeout, const std::optional<std::string>& excluding) {
            return LanDiscoveryBrowser().discoverWithDiagnostics(timeout, excluding);
        };
    }
    if (!e.resolveFirstAvailable) {
        e.resolveFirstAvailable = [](const std::vector<DnsSdWorkspaceService>& routes,
                                     const std::string& clientDeviceID, double timeoutPerRoute) {
            return DnsSdWorkspaceIdentityResolver().resolveFirstAvailable(routes, clientDeviceID,
                                                                            timeoutPerRoute);
        };
    }
    if (!e.watchNearby) {
        e.watchNearby = [](std::function<void(std::vector<DnsSdWorkspaceService>)> report) {
            return std::shared_ptr<void>(DnsSdWorkspaceWatch::start(std::move(report)));
        };
    }
    if (!e.makeCastingWindow) {
        e.makeCastingWindow = [](DeviceCastingWindow::Configuration configuration) {
            return std::make_shared<UnavailableCastingWindow>(std::move(configuration));
        };
    }
    if (!e.acquireIdleInhibitor) {
        e.acquireIdleInhibitor = [](std::string_view who, std::string_view why) -> std::shared_ptr<void> {
            auto inhibitor = platform::IdleInhibitor::acquire(who, why);
            if (!inhibitor) {
                return nullptr;
            }
            return std::shared_ptr<platform::IdleInhibitor>(std::move(inhibitor));
        };
    }
    return e;
}

} // namespace quandrel
