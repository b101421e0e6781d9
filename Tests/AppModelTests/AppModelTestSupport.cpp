#include "AppModelTestSupport.hpp"

namespace quandrel::testing {

namespace {

std::string ownerText(const std::optional<std::string>& owner) {
    return owner.value_or("nil");
}

class RecordingJourney final : public AppAnalyticsJourney {
public:
    explicit RecordingJourney(JourneyRecorder& recorder) : recorder_(recorder) {}
    void pairingEstablished() override { recorder_.add("pairingEstablished"); }
    void workspaceActivated() override { recorder_.add("workspaceActivated"); }
    void workspaceEnded() override { recorder_.add("workspaceEnded"); }
    void request(UsageAnalyticsFeature feature, const std::optional<std::string>& owner,
                 const std::optional<std::string>& currentOwner, const std::optional<UsageAnalytics::Epoch>&,
                 std::optional<std::int64_t> fileCount, std::optional<std::int64_t>,
                 std::optional<UsageAnalyticsClipboardFormat> format) override {
        std::string line = "request " + std::to_string(static_cast<int>(feature)) + " " + ownerText(owner) +
                           " " + ownerText(currentOwner);
        if (fileCount) {
            line += " files=" + std::to_string(*fileCount);
        }
        if (format) {
            line += " format=" + std::to_string(static_cast<int>(*format));
        }
        recorder_.add(line);
    }
    void observe(UsageAnalyticsFeature feature, const std::optional<std::string>& owner,
                 UsageAnalyticsJourney::Phase phase, std::optional<UsageAnalyticsDirection>) override {
        recorder_.add("observe " + std::to_string(static_cast<int>(feature)) + " " + ownerText(owner) + " " +
                      std::to_string(static_cast<int>(phase)));
    }
    void endFeature(UsageAnalyticsFeature feature) override {
        recorder_.add("endFeature " + std::to_string(static_cast<int>(feature)));
    }
    void transferVerified(const std::string& owner, UsageAnalyticsDirection direction) override {
        recorder_.add("transferVerified " + owner + " " + std::to_string(static_cast<int>(direction)));
    }

private:
    JourneyRecorder& recorder_;
};

// The extension is never found here, so nothing is ever asked of the system.
class AbsentExtensionSystem final : public CameraExtensionSystem {
public:
    void submitActivationRequest(std::string_view, std::shared_ptr<platform::DispatchQueue>,
                                 std::weak_ptr<CameraExtensionRequestDelegate>) override {}
    void submitPropertiesRequest(std::string_view, std::shared_ptr<platform::DispatchQueue>,
                                 std::weak_ptr<CameraExtensionRequestDelegate>) override {}
};

} // namespace

std::shared_ptr<AppAnalyticsJourney> JourneyRecorder::make() {
    {
        std::lock_guard guard(mutex_);
        ++journeys_;
        calls_.push_back("journey");
    }
    return std::make_shared<RecordingJourney>(*this);
}

AppEnvironment AppModelFixture::environment() {
    AppEnvironment e;
    e.executor = executor;
    e.dispatchGlobal = dispatchGlobal;
    e.userDefaults = defaults;
    e.keychain = keychain;
    e.deviceIdentityStore = [file = identityFile] {
        return std::make_shared<DeviceIdentityStore>(file);
    };
    e.serviceDependencies = [this] {
        WorkspaceServiceDependencies dependencies;
        dependencies.dnsSd = dnsSd;
        dependencies.diagnostics = log;
        dependencies.controlInput = std::make_shared<RecordingInputBackend>(false);
        dependencies.controlDisplays = std::make_shared<FixedDisplays>();
        return dependencies;
    };
    e.hostInterfaceSource = std::make_shared<OneInterface>();
    e.hostName = [name = hostName] { return name; };
    e.listenerPort = listenerPort;
    e.processEnvironment = {{"QUANDREL_TEST", "1"}};
    e.sessionHistory = std::make_shared<WorkspaceSessionHistory>();
    CameraReceiverEnvironment camera;
    camera.bundle.location = folder.path() / "app";
    camera.containerURL = [checks = readinessChecks, executor = executor](std::string_view) {
        checks->push_back(executor->now());
        return std::optional<std::filesystem::path>();
    };
    camera.sinkStreamAvailable = [] { return false; };
    camera.applicationsRoot = folder.path() / "Applications";
    e.cameraReceiverEnvironment = camera;
    extensionManager =
        CameraExtensionManager::make(camera, std::make_shared<AbsentExtensionSystem>());
    e.cameraExtensionManager = extensionManager;
    e.analytics = analytics;
    e.journeyMaker = [journeys = journeys](const std::shared_ptr<UsageAnalytics>&,
                                           const std::optional<UsageAnalytics::Epoch>&) {
        return journeys->make();
    };
    e.facts.screenCaptureAllowed = [] { return true; };
    e.facts.accessibilityAllowed = [] { return false; };
    e.facts.cameraAuthorizationStatus = [] { return 3; };
    e.facts.lowPowerMode = [] { return false; };
    e.facts.thermalState = [] { return -1; };
    e.facts.releaseChannel = [] { return ReleaseChannel::stable; };
    e.facts.uptime = [executor = executor] { return executor->now(); };
    e.launchAtLoginController = loginItem;
    e.launchStateStore = std::make_shared<LaunchStateStore>(folder.path() / "launch-state.json");
    e.supportIncidentTracker = std::make_shared<SupportIncidentTracker>();
    e.notifications = notifications;
    e.defaultFileReceiveRoot = [root = folder.path() / "Downloads" / "Zorvalis"] { return root; };
    e.willChange = [this] { ++willChanges; };
    if (discover) {
        e.discoverWithDiagnostics = discover;
    }
    if (resolve) {
        e.resolveFirstAvailable = resolve;
    }
    // Never the system's DNS-SD: a test that follows the list reports through its own.
    e.watchNearby = [this](std::function<void(std::vector<DnsSdWorkspaceService>)> report) {
        if (!watchNearby) {
            return std::shared_ptr<void>();
        }
        return watchNearby(std::move(report));
    };
    if (castingWindows) {
        e.makeCastingWindow = castingWindows;
    }

    // ---- Lifecycle, permissions and termination ----
    e.facts.screenCaptureAllowed = [system = system] { return system->screenAllowed(); };
    e.facts.accessibilityAllowed = [system = system] { return system->accessibilityAllowed(); };
    e.facts.cameraAuthorizationStatus = [system = system] { return system->cameraStatus(); };
    e.openSystemSettings = [system = system](std::string_view address) { return system->open(address); };
    e.acquireIdleInhibitor = [system = system](std::string_view who, std::string_view why) {
        return system->acquire(system, who, why);
    };
    if (launchAtLogin) {
        e.launchAtLoginController = launchAtLogin;
    }
    if (launchStateStoreOverride) {
        e.launchStateStore = launchStateStoreOverride;
    }
    if (systemPower) {
        e.facts.lowPowerMode = nullptr;
        e.acquireIdleInhibitor = nullptr;
    }
    if (withoutService) {
        e.deviceIdentityStore = [] { return std::shared_ptr<DeviceIdentityStore>(); };
    }
    if (adjustEnvironment) {
        adjustEnvironment(e);
    }
    return e;
}

void AppModelFixture::release() {
    if (!model) {
        return;
    }
    std::weak_ptr<WorkspaceService> releasedService = service();
    std::weak_ptr<AppModel> releasedModel = model;
    on([&] { model.reset(); });
    executor->runUntilIdle();
    EXPECT_TRUE(releasedModel.expired());
    EXPECT_TRUE(eventually([&] { return releasedService.expired(); }));
}

std::vector<DiagnosticLogEvent> AppModelFixture::rows(std::string_view category,
                                                      std::string_view event) const {
    std::vector<DiagnosticLogEvent> found;
    for (const auto& row : log->events()) {
        if (row.flow == category && row.eventName == event) {
            found.push_back(row);
        }
    }
    return found;
}

} // namespace quandrel::testing
