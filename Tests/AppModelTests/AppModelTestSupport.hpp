#pragma once

// One application model over a real workspace service, with everything outside
// it in a temporary folder or in memory, on a manual executor with virtual time.

#include "Platform/Keychain/InMemoryKeychain.hpp"
#include "Platform/SystemLog/SystemLog.hpp"
#include "App/Model/AppModel.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestSupport.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace quandrel {

// Reaches the model's private appliers as the service's jobs would.
struct AppModelTestAccess {
    static void applyWorkspaceSnapshot(AppModel& model, const DesktopWorkspaceSnapshot& snapshot,
                                       bool retainedBroadcastEnded = false) {
        model.applyWorkspaceSnapshot(snapshot, std::nullopt, retainedBroadcastEnded);
    }
    static void updateWorkspacePresentation(AppModel& model,
                                            const DesktopWorkspaceSnapshot& snapshot) {
        model.updateWorkspacePresentation(snapshot, std::nullopt, false);
    }
    static void applyScreenSnapshot(AppModel& model, const ScreenSnapshot& snapshot) {
        model.applyScreenSnapshot(snapshot, std::nullopt);
    }
    static void applyViewerSnapshot(AppModel& model, const ViewerSnapshot& snapshot) {
        model.applyViewerSnapshot(snapshot, std::nullopt);
    }
    static void applyFeatures(AppModel& model, const FeatureSnapshot& snapshot) {
        model.applyFeatures(snapshot, model.analyticsRequestID_, std::nullopt, false, std::nullopt);
    }
    static void observeAnalyticsFeatures(AppModel& model, const FeatureSnapshot& snapshot,
                                         const FeatureSnapshot& current, bool fileSendAccepted) {
        model.observeAnalyticsFeatures(snapshot, current, std::nullopt, fileSendAccepted, std::nullopt);
    }
    static void publishBackgroundStatus(AppModel& model, BackgroundInformationalStatus status) {
        model.publish(model.backgroundInformationalStatus_, std::move(status));
    }
    // Published state the service cannot reach by itself in a unit test.
    static void setNearby(AppModel& model, std::vector<NearbyDesktop> desktops,
                          std::vector<DnsSdWorkspaceService> services) {
        model.publish(model.nearbyDesktops_, std::move(desktops));
        model.publish(model.nearbyDnsSdServices_, std::move(services));
    }
    static void setSearch(AppModel& model, bool searching, bool performed) {
        model.publish(model.isSearching_, searching);
        model.publish(model.hasPerformedNearbySearch_, performed);
    }
    static void setAvailability(AppModel& model, ServiceAvailability availability) {
        model.publish(model.serviceAvailability_, availability);
    }
    static void setWorkspace(AppModel& model, std::optional<DesktopWorkspaceSnapshot> snapshot) {
        model.publish(model.workspaceSnapshot_, std::move(snapshot));
    }
    static void setScreen(AppModel& model, std::optional<ScreenSnapshot> snapshot) {
        model.publish(model.screenSnapshot_, std::move(snapshot));
    }
    static void setFeatures(AppModel& model, FeatureSnapshot snapshot) {
        model.publish(model.featureSnapshot_, std::move(snapshot));
    }
    static void setCamera(AppModel& model, CameraSnapshot snapshot) {
        model.publish(model.cameraSnapshot_, std::move(snapshot));
    }
    static void setPreferences(AppModel& model, AppPreferences preferences) {
        model.publish(model.appPreferences_, std::move(preferences));
    }
    static void publishNotice(AppModel& model, std::optional<std::string> notice) {
        model.publish(model.notice_, std::move(notice));
    }
    static void setRemoteEndName(AppModel& model, std::optional<std::string> name) {
        model.publish(model.remoteHostEndedPeerName_, std::move(name));
    }
    static void setDisconnectedName(AppModel& model, std::optional<std::string> name) {
        model.publish(model.workspaceDisconnectedPeerName_, std::move(name));
    }
    static const std::optional<std::string>& analyticsRequestID(const AppModel& model) {
        return model.analyticsRequestID_;
    }
    static bool hasJourney(const AppModel& model) { return model.analyticsJourney_ != nullptr; }
    static bool listenerStarted(const AppModel& model) { return model.workspaceListenerStarted_; }

    // ---- Files, camera and signature pad tests ----
    static bool isPreparing(const AppModel& model) {
        return model.filePreparationTask_ != nullptr || model.filePreparationID_.has_value();
    }
    // Nearby computers and requests
    static const std::map<std::string, std::vector<DnsSdWorkspaceService>>&
    nearbyRoutes(const AppModel& model) {
        return model.nearbyDnsSdRoutesByInstanceID_;
    }
    static void setRequestOutcome(AppModel& model,
                                  std::optional<RequestOutcomePresentation> outcome) {
        model.publish(model.requestOutcome_, std::move(outcome));
    }
    // Casting window
    static const std::shared_ptr<DeviceCastingWindow>& castingWindow(const AppModel& model) {
        return model.castingWindow_;
    }
    static void setCastingWindow(AppModel& model, std::shared_ptr<DeviceCastingWindow> window) {
        model.castingWindow_ = std::move(window);
    }
    // ---- Liveness, clipboard, screen and support ----
    static bool shareIsLive(ScreenPhase phase) { return AppModel::shareIsLive(phase); }
    static void refreshShareLivenessTick(AppModel& model) { model.refreshShareLivenessTick(); }
    static bool canObserveLocalClipboard(const AppModel& model) {
        return model.canObserveLocalClipboard();
    }
    static void setWindowReturn(AppModel& model, WindowReturnSnapshot snapshot) {
        model.publish(model.windowReturnSnapshot_, std::move(snapshot));
    }
    static void setSupportSuggestion(AppModel& model,
                                     std::optional<SupportReportLaunchContext> context) {
        model.publish(model.supportSuggestion_, std::move(context));
    }
    static void resolveRepeatedSupportSuggestion(AppModel& model, std::string_view category) {
        model.resolveRepeatedSupportSuggestion(category);
    }
};

namespace testing {

// Every journey call as one line, in order, across all journeys of the model.
class JourneyRecorder {
public:
    std::shared_ptr<AppAnalyticsJourney> make();
    std::vector<std::string> calls() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    int journeys() const {
        std::lock_guard guard(mutex_);
        return journeys_;
    }
    void clear() {
        std::lock_guard guard(mutex_);
        calls_.clear();
    }
    void add(std::string call) {
        std::lock_guard guard(mutex_);
        calls_.push_back(std::move(call));
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    int journeys_ = 0;
};

class RecordingLoginItem final : public LaunchAtLoginController {
public:
    LaunchAtLoginSnapshot reconcile(bool requested) override {
        reconciled.push_back(requested);
        return {requested ? LaunchAtLoginState::enabled : LaunchAtLoginState::disabled, std::nullopt};
    }
    std::vector<bool> reconciled;
};

class SilentAnalyticsBackend final : public UsageAnalyticsBackend {
public:
    bool start() override { return true; }
    void withdraw() override {}
    void log(const std::string&, const UsageAnalyticsParameters&) override {}
};

// ---- Lifecycle, permissions and termination ----
// The system facts, settings opener and idle inhibitor as the model sees them.
class SystemDouble {
public:
    bool screenAllowed() {
        std::lock_guard guard(mutex);
        ++screenProbes;
        return screen;
    }
    bool accessibilityAllowed() {
        std::lock_guard guard(mutex);
        ++accessibilityProbes;
        return accessibility;
    }
    int cameraStatus() {
        std::lock_guard guard(mutex);
        return camera;
    }
    bool open(std::string_view address) {
        std::lock_guard guard(mutex);
        opened.emplace_back(address);
        return openSucceeds;
    }
    std::shared_ptr<void> acquire(const std::shared_ptr<SystemDouble>& self, std::string_view who,
                                  std::string_view why) {
        std::lock_guard guard(mutex);
        reasons.emplace_back(std::string(who) + " | " + std::string(why));
        if (acquireFails) {
            return nullptr;
        }
        ++held;
        return std::shared_ptr<void>(new int(0), [self](int* value) {
            delete value;
            std::lock_guard guard(self->mutex);
            --self->held;
            ++self->releases;
        });
    }
    template <class Body> decltype(auto) with(Body&& body) {
        std::lock_guard guard(mutex);
        return body(*this);
    }

    std::mutex mutex;
    bool screen = true;
    bool accessibility = false;
    int camera = 3;
    int screenProbes = 0;
    int accessibilityProbes = 0;
    std::vector<std::string> opened;
    bool openSucceeds = true;
    std::vector<std::string> reasons; // "who | why" per acquisition attempt
    bool acquireFails = false;
    int held = 0;
    int releases = 0;
};

class AppModelFixture : public ::testing::Test {
protected:
    void SetUp() override { folder.pointUserFoldersHere(); }
    void TearDown() override { release(); }

    AppEnvironment environment();
    std::shared_ptr<AppModel> makeModel() {
        model = executor->run([&] { return AppModel::make(store, environment()); });
        return model;
    }
    // Releases the model on its executor and waits until its service is gone too.
    void release();

    template <class Body> decltype(auto) on(Body&& body) { return executor->run(std::forward<Body>(body)); }
    std::shared_ptr<WorkspaceService> service() {
        return on([&] { return model->workspaceService(); });
    }
    std::vector<DiagnosticLogEvent> rows(std::string_view category, std::string_view event) const;

    TemporaryFolder folder;
    std::shared_ptr<platform::ManualSerialExecutor> executor =
        std::make_shared<platform::ManualSerialExecutor>();
    std::shared_ptr<platform::UserDefaults> defaults =
        std::make_shared<platform::UserDefaults>(folder.path() / "config" / "defaults.json");
    std::shared_ptr<AppPreferencesStore> store =
        std::make_shared<AppPreferencesStore>(defaults);
    std::shared_ptr<platform::InMemoryKeychain> keychain = std::make_shared<platform::InMemoryKeychain>();
    std::filesystem::path identityFile = folder.path() / "identity" / "device-identity.json";
    std::shared_ptr<DiagnosticLog> log =
        std::make_shared<DiagnosticLog>(folder.path() / "logs" / "quandrel-apple.jsonl");
    std::shared_ptr<platform::InMemoryDnsSdBackend> dnsSd =
        std::make_shared<platform::InMemoryDnsSdBackend>();
    std::shared_ptr<UsageAnalytics> analytics = std::make_shared<UsageAnalytics>(
        std::make_shared<platform::UserDefaults>(folder.path() / "analytics.json"),
        std::make_shared<SilentAnalyticsBackend>(), UsageAnalyticsContext{});
    std::shared_ptr<JourneyRecorder> journeys = std::make_shared<JourneyRecorder>();
    std::shared_ptr<RecordingLoginItem> loginItem = std::make_shared<RecordingLoginItem>();
    std::shared_ptr<AppNotificationCenter> notifications = std::make_shared<AppNotificationCenter>();
    std::optional<std::string> hostName = "Studio";
    std::uint16_t listenerPort = 0;
    // Runs background jobs at once on the caller's thread unless a test queues them.
    std::function<void(platform::QualityOfService, platform::DispatchWork)> dispatchGlobal =
        [](platform::QualityOfService, platform::DispatchWork work) { work(); };
    // Calls of the extension readiness check, with the virtual time of each.
    std::shared_ptr<std::vector<double>> readinessChecks = std::make_shared<std::vector<double>>();
    std::shared_ptr<CameraExtensionManager> extensionManager; // the last environment's
    int willChanges = 0;
    std::shared_ptr<AppModel> model;

    // ---- Files, camera and signature pad tests ----
    // Last say over the environment the next model gets.
    std::function<void(AppEnvironment&)> adjustEnvironment;
    // Nearby computers and requests: the browser, the resolver and the casting
    // window the model gets; unset, the environment's own.
    std::function<LanDiscoveryResult(double, const std::optional<std::string>&)> discover;
    std::function<DnsSdResolvedWorkspaceIdentity(const std::vector<DnsSdWorkspaceService>&,
                                                 const std::string&, double)>
        resolve;
    std::function<std::shared_ptr<void>(std::function<void(std::vector<DnsSdWorkspaceService>)>)> watchNearby;
    DeviceCastingWindowFactory castingWindows;
    // ---- Lifecycle, permissions and termination ----
    std::shared_ptr<SystemDouble> system = std::make_shared<SystemDouble>();
    // The identity cannot be loaded: the model runs without a service.
    bool withoutService = false;
    // In place of the recording login item.
    std::shared_ptr<LaunchAtLoginController> launchAtLogin;
    // In place of a fresh launch-state store.
    std::shared_ptr<LaunchStateStore> launchStateStoreOverride;
    // The system's own idle inhibitor and low-power fact, not the double's.
    bool systemPower = false;
};

} // namespace testing
} // namespace quandrel
