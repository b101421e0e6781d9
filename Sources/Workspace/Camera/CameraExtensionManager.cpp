#include "Workspace/Camera/CameraExtensionManager.hpp"

#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Text/Text.hpp"
#include "Workspace/Camera/CameraSinkPublisher.hpp"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sys/utsname.h>
#include <unistd.h>

#ifndef QUANDREL_INSTALL_PREFIX
#define QUANDREL_INSTALL_PREFIX "/usr/local"
#endif

namespace quandrel {

namespace {

constexpr std::array phaseNames = {"notEmbedded",      "checking", "mustMoveToApplications", "needsActivation",
                                   "awaitingApproval", "enabled",  "failed"};

std::optional<std::string> stringValue(const platform::Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<platform::Json> readJsonObject(const std::filesystem::path& file) {
    try {
        const Bytes bytes = platform::readFile(file);
        return platform::parseJsonObject(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A group id names a folder of its own: no separators, no dot names.
bool isPlainFolderName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

} // namespace

// ---- Bundle and environment ----

ApplicationBundle ApplicationBundle::main() {
    ApplicationBundle bundle;
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    bundle.location = error ? std::filesystem::current_path() : executable.parent_path();
    if (auto info = readJsonObject(bundle.location / "Info.json")) {
        bundle.info = *info;
        if (const auto it = info->find("application-groups"); it != info->end() && it->is_array()) {
            std::vector<std::string> groups;
            bool allStrings = true;
            for (const auto& entry : *it) {
                if (!entry.is_string()) allStrings = false;
                else groups.push_back(entry.get<std::string>());
            }
            if (allStrings) bundle.applicationGroups = std::move(groups);
        }
    }
    return bundle;
}

bool CameraReceiverEnvironment::loopbackModuleAvailableFor(const std::filesystem::path& modulesRoot,
                                                                     std::string_view kernelRelease) {
    if (!isPlainFolderName(kernelRelease)) return false;
    const auto folder = modulesRoot / std::string(kernelRelease);
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return false;
    // "v4l2loopback.ko", compressed or not.
    const auto isModule = [](std::string_view name) {
        return name == "v4l2loopback.ko" || name.starts_with("v4l2loopback.ko.");
    };
    std::ifstream dependencies(folder / "modules.dep");
    if (dependencies) {
        // Each line: "<path of the module>: <the paths it needs>".
        std::string line;
        while (std::getline(dependencies, line)) {
            const std::string_view module = std::string_view(line).substr(0, line.find(':'));
            const auto slash = module.rfind('/');
            if (isModule(slash == std::string_view::npos ? module : module.substr(slash + 1))) return true;
        }
        return false;
    }
    const auto options = std::filesystem::directory_options::skip_permission_denied;
    for (std::filesystem::recursive_directory_iterator it(folder, options, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file(error) && isModule(it->path().filename().string())) return true;
    }
    return false;
}

CameraReceiverEnvironment CameraReceiverEnvironment::standard(
    const std::filesystem::path& kernelModulesRoot) {
    CameraReceiverEnvironment environment;
    environment.bundle = ApplicationBundle::main();
    environment.containerURL = [](std::string_view group) -> std::optional<std::filesystem::path> {
        const auto data = platform::userDataDirectory();
        if (!data || !isPlainFolderName(group)) return std::nullopt;
        return *data / "Quandrel" / std::string(group);
    };
    environment.sinkStreamAvailable = [] { return CameraSinkPublisher::isAvailable(); };
    const char* root = std::getenv("QUANDREL_APPLICATIONS_ROOT");
    if (root != nullptr && root[0] == '/') {
        environment.applicationsRoot = root;
    } else if (const auto prefix = CameraReceiverReadiness::installedPrefix(environment.bundle.location)) {
        environment.applicationsRoot = *prefix;
    } else {
        environment.applicationsRoot = QUANDREL_INSTALL_PREFIX;
    }
    environment.loopbackModuleLoaded = [] {
        std::error_code error;
        return std::filesystem::is_directory("/sys/module/v4l2loopback", error);
    };
    environment.loopbackModuleAvailable = [kernelModulesRoot] {
        utsname kernel{};
        return ::uname(&kernel) == 0 && loopbackModuleAvailableFor(kernelModulesRoot, kernel.release);
    };
    return environment;
}

// ---- Readiness ----

std::optional<std::filesystem::path>
CameraReceiverReadiness::installedPrefix(const std::filesystem::path& location) {
    auto folder = location.lexically_normal();
    if (!folder.has_filename()) {
        folder = folder.parent_path(); // a trailing "/"
    }
    const auto lib = folder.parent_path();
    if (folder.filename() != "quandrel" || lib.filename() != "lib") {
        return std::nullopt;
    }
    const auto prefix = lib.parent_path();
    std::error_code error;
    if (!std::filesystem::is_regular_file(prefix / "share" / "applications" / std::string(installedDesktopEntryName),
                                          error)) {
        return std::nullopt;
    }
    return prefix;
}

std::filesystem::path CameraReceiverReadiness::embeddedExtensionURL(const ApplicationBundle& bundle) {
    return bundle.location / std::string(embeddedExtensionFolderName);
}

std::filesystem::path
CameraReceiverReadiness::embeddedExtensionExecutableURL(const ApplicationBundle& bundle) {
    return embeddedExtensionURL(bundle) / std::string(embeddedExtensionExecutableName);
}

// An extension folder without its executable could never be started.
bool CameraReceiverReadiness::isEmbedded(const ApplicationBundle& bundle) {
    std::error_code error;
    const auto executable = embeddedExtensionExecutableURL(bundle);
    return std::filesystem::is_regular_file(executable, error) && ::access(executable.c_str(), X_OK) == 0;
}

std::string CameraReceiverReadiness::resolvedAppGroupIdentifier(const ApplicationBundle& bundle) {
    auto candidate = stringValue(bundle.info, "QVAppGroupIdentifier");
    const std::string group = candidate && !candidate->empty() ? *candidate : std::string(appGroupIdentifier);
    if (bundle.applicationGroups) {
        for (const auto& entry : *bundle.applicationGroups) {
            if (entry == group || (entry.size() > group.size() && entry.ends_with(group) &&
                                   entry[entry.size() - group.size() - 1] == '.')) {
                return entry;
            }
        }
    }
    return group;
}

std::optional<std::filesystem::path>
CameraReceiverReadiness::activeExtensionBuildMarkerURL(const CameraReceiverEnvironment& environment) {
    if (!environment.containerURL) return std::nullopt;
    const auto container = environment.containerURL(resolvedAppGroupIdentifier(environment.bundle));
    if (!container) return std::nullopt;
    return *container / std::string(activeExtensionBuildMarkerName);
}

CameraReceiverReadiness
CameraReceiverReadiness::current(const CameraReceiverEnvironment& environment,
                                           bool systemExtensionApproved) {
    CameraReceiverReadiness r;
    r.extensionEmbedded = isEmbedded(environment.bundle);
    r.appGroupAvailable =
        environment.containerURL && environment.containerURL(resolvedAppGroupIdentifier(environment.bundle));
    r.systemExtensionApproved = systemExtensionApproved;
    r.networkReceiverReady = true;
    r.sinkStreamReady = systemExtensionApproved && environment.sinkStreamAvailable && environment.sinkStreamAvailable();
    return r;
}

// ---- Phases and snapshot ----

std::string_view toString(CameraExtensionPhase phase) {
    return phaseNames.at(static_cast<std::size_t>(phase));
}

std::optional<CameraExtensionPhase> parseCameraExtensionPhase(std::string_view rawValue) {
    for (auto phase : CameraExtensionPhases::allCases) {
        if (toString(phase) == rawValue) return phase;
    }
    return std::nullopt;
}

CameraExtensionSnapshot
CameraExtensionSnapshot::checking(const CameraReceiverEnvironment& environment) {
    return {CameraExtensionPhase::checking, "Checking the Zorvalis Camera system extension.",
            CameraReceiverReadiness::current(environment, false)};
}

// ---- Scheduler ----

namespace {

class DispatchRepeatingScheduler : public RepeatingScheduler {
public:
    std::function<void()> scheduleRepeating(std::shared_ptr<platform::DispatchQueue> queue, double intervalSeconds,
                                            std::function<void()> tick) override {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        arm(queue, std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(intervalSeconds)),
            std::move(tick), cancelled);
        return [cancelled] { cancelled->store(true); };
    }

private:
    static void arm(const std::shared_ptr<platform::DispatchQueue>& queue, std::chrono::steady_clock::duration interval,
                    std::function<void()> tick, std::shared_ptr<std::atomic<bool>> cancelled) {
        std::weak_ptr<platform::DispatchQueue> weakQueue = queue;
        queue->asyncAfter(interval, [weakQueue, interval, tick, cancelled] {
            if (cancelled->load()) return;
            tick();
            if (auto q = weakQueue.lock(); q && !cancelled->load()) arm(q, interval, tick, cancelled);
        });
    }
};

} // namespace

std::shared_ptr<RepeatingScheduler> RepeatingScheduler::dispatch() {
    return std::make_shared<DispatchRepeatingScheduler>();
}

// ---- Manager ----

std::shared_ptr<CameraExtensionManager>
CameraExtensionManager::make(CameraReceiverEnvironment environment,
                                       std::shared_ptr<CameraExtensionSystem> system,
                                       std::shared_ptr<RepeatingScheduler> scheduler) {
    return std::shared_ptr<CameraExtensionManager>(
        new CameraExtensionManager(std::move(environment), std::move(system), std::move(scheduler)));
}

CameraExtensionManager::CameraExtensionManager(
    CameraReceiverEnvironment environment, std::shared_ptr<CameraExtensionSystem> system,
    std::shared_ptr<RepeatingScheduler> scheduler)
    : queue_(std::make_shared<platform::DispatchQueue>(std::string(queueLabel))),
      environment_(std::move(environment)), system_(std::move(system)), scheduler_(std::move(scheduler)),
      snapshotValue_(CameraExtensionSnapshot::checking(environment_)) {}

CameraExtensionManager::~CameraExtensionManager() {
    if (approvalPollCancel_) approvalPollCancel_();
}

CameraExtensionSnapshot CameraExtensionManager::snapshot() const {
    std::lock_guard guard(lock_);
    return snapshotValue_;
}

void CameraExtensionManager::setSnapshotHandler(SnapshotHandler handler) {
    CameraExtensionSnapshot copy;
    SnapshotHandler current;
    {
        std::lock_guard guard(lock_);
        handler_ = std::move(handler);
        current = handler_;
        copy = snapshotValue_;
    }
    if (current) current(copy);
}

bool CameraExtensionManager::isEmbedded() const {
    return CameraReceiverReadiness::isEmbedded(environment_.bundle);
}

void CameraExtensionManager::publish(CameraExtensionPhase phase, std::string message,
                                               bool approved) {
    CameraExtensionSnapshot snapshot{phase, std::move(message),
                                               CameraReceiverReadiness::current(environment_, approved)};
    SnapshotHandler handler;
    {
        std::lock_guard guard(lock_);
        snapshotValue_ = snapshot;
        handler = handler_;
    }
    if (handler) handler(snapshot);
}

void CameraExtensionManager::refresh() {
    if (!isEmbedded()) {
        publish(CameraExtensionPhase::notEmbedded,
                "This build does not contain the Zorvalis Camera system extension.", false);
        return;
    }
    publish(CameraExtensionPhase::checking, "Checking whether Zorvalis Camera is enabled.", false);
    system_->submitPropertiesRequest(CameraReceiverReadiness::extensionBundleIdentifier, queue_,
                                     weak_from_this());
}

void CameraExtensionManager::activate() {
    if (!isEmbedded()) {
        refresh();
        return;
    }
    const std::string location = environment_.bundle.location.lexically_normal().string();
    std::string root = environment_.applicationsRoot.lexically_normal().string();
    if (!root.ends_with('/')) root += '/';
    if (!location.starts_with(root)) {
        publish(CameraExtensionPhase::mustMoveToApplications,
                "Install Zorvalis (cmake --install) before enabling Zorvalis Camera.", false);
        return;
    }
    publish(CameraExtensionPhase::checking, "Requesting Zorvalis Camera activation.", false);
    system_->submitActivationRequest(CameraReceiverReadiness::extensionBundleIdentifier, queue_,
                                     weak_from_this());
}

void CameraExtensionManager::requestNeedsUserApproval() {
    publish(CameraExtensionPhase::awaitingApproval,
            "Approve Zorvalis Camera in the desktop's settings, then check again.", false);
    startApprovalPolling();
}

void CameraExtensionManager::requestFinished(int) {
    {
        std::lock_guard guard(lock_);
        replacementRequestInFlight_ = false;
    }
    refresh();
}

void CameraExtensionManager::requestFailed(const std::string& localizedDescription) {
    {
        std::lock_guard guard(lock_);
        replacementRequestInFlight_ = false;
    }
    publish(CameraExtensionPhase::failed, "Zorvalis Camera could not be enabled: " + localizedDescription,
            false);
}

std::optional<std::string> CameraExtensionManager::activeExtensionBuild() const {
    const auto marker = CameraReceiverReadiness::activeExtensionBuildMarkerURL(environment_);
    if (!marker) return std::nullopt;
    try {
        const Bytes bytes = platform::readFile(*marker);
        auto text = platform::trimWhitespaceAndNewlines(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (text.empty()) return std::nullopt;
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> CameraExtensionManager::embeddedExtensionBuild() const {
    const auto info =
        readJsonObject(CameraReceiverReadiness::embeddedExtensionURL(environment_.bundle) / "Info.json");
    if (!info) return std::nullopt;
    return stringValue(*info, "CFBundleVersion");
}

void CameraExtensionManager::foundProperties(
    const std::vector<CameraExtensionProperties>& properties) {
    const CameraExtensionProperties* chosen = nullptr;
    for (const auto& entry : properties) {
        if (entry.bundleIdentifier != CameraReceiverReadiness::extensionBundleIdentifier) continue;
        if (chosen == nullptr) chosen = &entry;
        if (entry.isEnabled) {
            chosen = &entry;
            break;
        }
    }
    bool enabled = false;
    bool awaiting = false;
    std::optional<std::string> installedBuild;
    std::string outputDevicePath;
    if (chosen != nullptr) {
        enabled = chosen->isEnabled;
        awaiting = chosen->isAwaitingUserApproval;
        installedBuild = chosen->bundleVersion;
        outputDevicePath = chosen->outputDevice;
    } else {
        enabled = environment_.sinkStreamAvailable && environment_.sinkStreamAvailable();
        installedBuild = activeExtensionBuild();
    }
    const auto embeddedBuild = embeddedExtensionBuild();
    const bool mismatch = enabled && embeddedBuild && (!installedBuild || *installedBuild != *embeddedBuild);
    const bool approved = enabled && !mismatch;
    const auto readiness = CameraReceiverReadiness::current(environment_, approved);

    using Phase = CameraExtensionPhase;
    Phase phase = Phase::needsActivation;
    std::string message;
    if (mismatch) {
        message = "Update Zorvalis Camera from build " + installedBuild.value_or("unknown") + " to " +
                  embeddedBuild.value_or("unknown") + " before receiving a mobile camera stream.";
    } else if (readiness.isReady()) {
        phase = Phase::enabled;
        message = "Zorvalis Camera is enabled and ready to receive an allowed mobile camera stream.";
    } else if (enabled && !readiness.appGroupAvailable) {
        phase = Phase::enabled;
        message = "Zorvalis Camera is enabled, but this App build does not have the required signed App Group "
                  "entitlement.";
    } else if (enabled && !readiness.sinkStreamReady) {
        phase = Phase::enabled;
        message = "Zorvalis Camera is enabled, but its CMIO input stream is unavailable. Restart the computer, then "
                  "check again.";
    } else if (enabled) {
        phase = Phase::enabled;
        message = "Zorvalis Camera is enabled, but the local receiver is not ready.";
    } else if (awaiting) {
        phase = Phase::awaitingApproval;
        message = "Approve Zorvalis Camera in the desktop's settings, then check again.";
    } else {
        message = "Enable Zorvalis Camera before this computer advertises virtual-camera receive support.";
    }

    CameraExtensionSnapshot snapshot{phase, message, readiness};
    if (approved) {
        using Device = CameraOutputDevice;
        if (!outputDevicePath.empty()) {
            snapshot.outputDevice = Device::open;
            snapshot.outputDevicePath = outputDevicePath;
        } else {
            const bool loaded = environment_.loopbackModuleLoaded && environment_.loopbackModuleLoaded();
            const bool loadable = !environment_.loopbackModuleAvailable || environment_.loopbackModuleAvailable();
            snapshot.outputDevice = loaded     ? Device::notFound
                                    : loadable ? Device::moduleMissing
                                               : Device::moduleUnavailable;
        }
    }
    SnapshotHandler handler;
    {
        std::lock_guard guard(lock_);
        snapshotValue_ = snapshot;
        handler = handler_;
    }
    if (handler) handler(snapshot);
    if (phase == Phase::awaitingApproval) {
        startApprovalPolling();
    } else {
        stopApprovalPolling();
    }

    if (mismatch && embeddedBuild) {
        bool submit = false;
        {
            std::lock_guard guard(lock_);
            if (replacementBuildRequested_ != embeddedBuild && !replacementRequestInFlight_) {
                replacementBuildRequested_ = embeddedBuild;
                replacementRequestInFlight_ = true;
                submit = true;
            }
        }
        if (submit) {
            system_->submitActivationRequest(CameraReceiverReadiness::extensionBundleIdentifier, queue_,
                                             weak_from_this());
        }
    }
}

void CameraExtensionManager::startApprovalPolling() {
    {
        std::lock_guard guard(lock_);
        if (approvalPollCancel_) return;
    }
    std::weak_ptr<CameraExtensionManager> weak = weak_from_this();
    auto cancel = scheduler_->scheduleRepeating(queue_, approvalPollInterval, [weak] {
        if (auto self = weak.lock()) self->refresh();
    });
    bool duplicate = false;
    {
        std::lock_guard guard(lock_);
        if (approvalPollCancel_) duplicate = true;
        else approvalPollCancel_ = cancel;
    }
    if (duplicate) cancel();
}

void CameraExtensionManager::stopApprovalPolling() {
    std::function<void()> cancel;
    {
        std::lock_guard guard(lock_);
        cancel = std::exchange(approvalPollCancel_, nullptr);
    }
    if (cancel) cancel();
}

} // namespace quandrel
