#pragma once

// Everything outside the application model that it reads or drives, each with
// its system default (`standard()`); tests replace what they must control.

#include "Platform/Capture/CaptureDisplayCache.hpp"
#include "Platform/Dispatch/SerialExecutor.hpp"
#include "Platform/Keychain/Keychain.hpp"
#include "Platform/Network/Interfaces.hpp"
#include "Platform/SystemLog/SystemLog.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "Platform/DesktopWindows/DesktopWindows.hpp"
#include "App/Presentation/Kit/DeviceCastingWindow.hpp"
#include "App/Shell/LaunchAtLoginController.hpp"
#include "App/Support/SupportReportViewModel.hpp"
#include "Workspace/Camera/CameraExtensionManager.hpp"
#include "Workspace/Connectivity/WorkspaceService.hpp"
#include "Workspace/Discovery/Discovery+Nearby.hpp"
#include "Workspace/Product/ReleaseChannel.hpp"
#include "Workspace/Support/LaunchStateStore.hpp"
#include "Workspace/Support/SupportIncidentTracker.hpp"
#include "UsageAnalytics/UsageAnalytics.hpp"
#include "UsageAnalytics/UsageAnalyticsJourney.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// The per-workspace analytics journey as the model drives it.
class AppAnalyticsJourney {
public:
    virtual ~AppAnalyticsJourney() = default;
    virtual void pairingEstablished() = 0;
    virtual void workspaceActivated() = 0;
    virtual void workspaceEnded() = 0;
    virtual void request(UsageAnalyticsFeature feature, const std::optional<std::string>& owner,
                         const std::optional<std::string>& currentOwner,
                         const std::optional<UsageAnalytics::Epoch>& epoch,
                         std::optional<std::int64_t> fileCount, std::optional<std::int64_t> transferBytes,
                         std::optional<UsageAnalyticsClipboardFormat> clipboardFormat) = 0;
    virtual void observe(UsageAnalyticsFeature feature, const std::optional<std::string>& owner,
                         UsageAnalyticsJourney::Phase phase,
                         std::optional<UsageAnalyticsDirection> direction) = 0;
    virtual void endFeature(UsageAnalyticsFeature feature) = 0;
    virtual void transferVerified(const std::string& owner, UsageAnalyticsDirection direction) = 0;
};

// Notifications between parts of this process, by name; observers run on the
// poster's thread, with no lock held.
class AppNotificationCenter {
public:
    static constexpr std::string_view openMainWindow = "com.vornik.tessaly.open-main-window";
    static constexpr std::string_view openSettings = "com.vornik.tessaly.open-settings";
    static constexpr std::string_view hideMainWindow = "com.vornik.tessaly.hide-main-window";

    struct Notification {
        std::string name;
        std::optional<bool> openSettings; // the "openSettings" user-info value
    };
    using Observer = std::function<void(const Notification&)>;

    void post(const Notification& notification);
    // Returns a token for removeObserver.
    std::uint64_t addObserver(std::string name, Observer observer);
    void removeObserver(std::uint64_t token);

private:
    std::mutex mutex_;
    std::uint64_t nextToken_ = 1;
    std::map<std::uint64_t, std::pair<std::string, Observer>> observers_;
};

// What the model reads of the system once at start.
struct AppFacts {
    std::function<bool()> screenCaptureAllowed;
    std::function<bool()> accessibilityAllowed;
    // 0 not determined, 1 restricted, 2 denied, 3 authorized. None: the camera
    // session's own status, the one it checks before it opens the camera.
    std::function<int()> cameraAuthorizationStatus;
    std::function<bool()> lowPowerMode;
    // 0 nominal ... 3 critical; anything else is unknown (Linux has none).
    std::function<int()> thermalState;
    std::function<ReleaseChannel()> releaseChannel;
    // Seconds of system uptime.
    std::function<double()> uptime;
};

// ---- Files, camera viewer and signature pad ports ----
// The system's file chooser (open files, several at once, no folders). It answers
// once, on any thread: none when dismissed, else the chosen files (maybe none).
// The XDG download folder (XDG_DOWNLOAD_DIR of user-dirs.dirs, "$HOME" only as
// its first component), else ~/Downloads.
std::filesystem::path standardDownloadFolder();

// Earlier builds named the cache folder ($XDG_CACHE_HOME or ~/.cache) and the
// default receive folder (in the download folder) "Zorvalis". Each moves once to
// the product's folder name, only where nothing is there yet; the receive folder
// stays while a chosen receive folder lies inside it. Returns the folders moved.
inline constexpr std::string_view formerProductFolderName = "Zorvalis";
std::vector<std::filesystem::path> adoptFormerProductFolders(
    const std::optional<std::string>& chosenReceiveFolder);
// The cache folder's part of that, alone: for a start that writes into the product's
// cache folder before the rest is moved. The folder moved to, if it moved.
std::optional<std::filesystem::path> adoptFormerCacheFolder();
// $XDG_CACHE_HOME when it is absolute, else ~/.cache; empty when neither is known.
std::filesystem::path standardCacheBase();

class FileChooser {
public:
    using Answer = std::function<void(std::optional<std::vector<std::filesystem::path>>)>;
    virtual ~FileChooser() = default;
    virtual void chooseFiles(const std::string& title, Answer answer) = 0;
};

struct AppEnvironment {
    static constexpr std::uint16_t standardListenerPort = 48225;

    // The one executor the model lives on; every member runs there.
    std::shared_ptr<platform::SerialExecutor> executor;
    // Background work (listener start, slow service calls); hops back with `async`.
    std::function<void(platform::QualityOfService, platform::DispatchWork)> dispatchGlobal;
    // Dates the model's rows.
    std::function<std::chrono::system_clock::time_point()> now;
    std::shared_ptr<platform::UserDefaults> userDefaults;
    // Trusted devices and the secure-channel identity.
    std::shared_ptr<platform::Keychain> keychain;
    // Where this machine's device identity is kept; throws when it cannot be had.
    std::function<std::shared_ptr<DeviceIdentityStore>()> deviceIdentityStore;
    // The service's own dependencies (clock, scheduler, DNS-SD, log, ...).
    std::function<WorkspaceServiceDependencies()> serviceDependencies;
    // Where the listener looks for publishable addresses; none: the system's.
    std::shared_ptr<const platform::NetworkInterfaceSource> hostInterfaceSource;
    // The name people know this computer by; none when the system has none.
    std::function<std::optional<std::string>()> hostName;
    std::uint16_t listenerPort = standardListenerPort;
    std::map<std::string, std::string> processEnvironment;
    std::shared_ptr<WorkspaceSessionHistory> sessionHistory;
    CameraReceiverEnvironment cameraReceiverEnvironment;
    std::shared_ptr<CameraExtensionManager> cameraExtensionManager;
    std::shared_ptr<UsageAnalytics> analytics;
    std::function<std::shared_ptr<AppAnalyticsJourney>(const std::shared_ptr<UsageAnalytics>&,
                                                          const std::optional<UsageAnalytics::Epoch>&)>
        journeyMaker;
    AppFacts facts;
    std::shared_ptr<LaunchAtLoginController> launchAtLoginController;
    std::shared_ptr<LaunchStateStore> launchStateStore;
    std::shared_ptr<SupportIncidentTracker> supportIncidentTracker;
    platform::SystemLog systemLog{"com.vorn.quandrel.mac-unified", "app"};
    std::shared_ptr<AppNotificationCenter> notifications;
    // The folder received files go to when the user chose none.
    std::function<std::filesystem::path()> defaultFileReceiveRoot;
    // Opens the system settings at a settings address; false when it could not.
    std::function<bool(std::string_view address)> openSystemSettings;
    // ---- Files, camera viewer and signature pad ----
    std::shared_ptr<FileChooser> fileChooser;
    // The application window's picture a support report attaches; empty: no window to capture.
    SupportReportViewModel::WindowCapturer captureSupportWindow;
    // Show a folder, or files selected in their folder, in the file manager;
    // false when nothing could be asked to. When true, the callback (when given)
    // is told once, on any thread, whether it was shown: an opener can start and
    // then fail (xdg-open without a file manager ends with an error).
    using ShownCallback = std::function<void(bool shown)>;
    std::function<bool(const std::filesystem::path&, ShownCallback)> showFolder;
    std::function<bool(const std::vector<std::filesystem::path>&, ShownCallback)> revealFiles;
    // Desktop entries that can show the virtual camera, the first installed wins.
    std::vector<std::string> cameraViewerDesktopIDs;
    // Starts the first installed of the entries; false when none started.
    std::function<bool(const std::vector<std::string>&)> launchApplication;
    // The frontmost application, activation and the screens, for the signature pad.
    std::shared_ptr<platform::WindowSystem> windowSystem;
    std::shared_ptr<platform::CaptureDisplaySource> displays;
    // Called on the executor before every change of a published property.
    std::function<void()> willChange;

    // Nearby computers and requests
    // One bounded browse for other workspace hosts: `timeout` seconds, the given
    // instance (this computer's own) left out. Blocks; the model runs it on the
    // global pool. Throws DnsSdWorkspaceDiscoveryError.
    std::function<LanDiscoveryResult(double timeout,
                                               const std::optional<std::string>& excludingInstanceID)>
        discoverWithDiagnostics;
    // Asks the routes of one host, in order, who answers there; the first valid
    // identity with its open connection. Blocks; throws when none answered.
    std::function<DnsSdResolvedWorkspaceIdentity(const std::vector<DnsSdWorkspaceService>& routes,
                                                   const std::string& clientDeviceID, double timeoutPerRoute)>
        resolveFirstAvailable;
    // Browses until the handle it gives goes, and reports every valid route each time
    // the browser's set changes (a record placed or withdrawn), on a queue of its own.
    std::function<std::shared_ptr<void>(std::function<void(std::vector<DnsSdWorkspaceService> services)>)>
        watchNearby;

    // Casting window
    // Makes the window a peer's camera is watched in; the application's views
    // install theirs, the default takes no stream.
    DeviceCastingWindowFactory makeCastingWindow;
    // ---- Lifecycle ----
    // Takes the idle-sleep inhibitor; the holder releases it when destroyed.
    // None when it could not be taken.
    std::function<std::shared_ptr<void>(std::string_view who, std::string_view why)> acquireIdleInhibitor;

    // The system's: a dispatch queue, the standard defaults and keychain, the
    // default identity store, port 48225, the shared analytics, and so on.
    static AppEnvironment standard();
    // Fills every unset member with its system default.
    AppEnvironment completed() &&;
};

// ---- Permissions ----
// Screen capture: the X display can be captured. Pointer control: the display has
// XTEST. Neither without a reachable display; X11 shows no prompt for either.
bool standardScreenCaptureAllowed();
bool standardAccessibilityAllowed();

// The journey of the analytics library behind the model's interface.
std::shared_ptr<AppAnalyticsJourney>
makeUsageAnalyticsJourney(const std::shared_ptr<UsageAnalytics>& analytics,
                          const std::optional<UsageAnalytics::Epoch>& epoch);

} // namespace quandrel
