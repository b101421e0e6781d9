#pragma once

// Looks after the virtual camera extension: whether it is embedded, installed,
// enabled and of this build; asks the system to activate or replace it; polls
// while the user's approval is pending; publishes one snapshot to one handler.

#include "QuandrelMacUnified/Camera/MacUnifiedCameraReceiverReadiness.hpp"

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

namespace platform {
class DispatchQueue;
}

enum class MacUnifiedCameraExtensionPhase {
    notEmbedded,
    checking,
    mustMoveToApplications,
    needsActivation,
    awaitingApproval,
    enabled,
    failed
};

namespace MacUnifiedCameraExtensionPhases {
inline constexpr std::array allCases = {
    MacUnifiedCameraExtensionPhase::notEmbedded,      MacUnifiedCameraExtensionPhase::checking,
    MacUnifiedCameraExtensionPhase::mustMoveToApplications, MacUnifiedCameraExtensionPhase::needsActivation,
    MacUnifiedCameraExtensionPhase::awaitingApproval, MacUnifiedCameraExtensionPhase::enabled,
    MacUnifiedCameraExtensionPhase::failed};
}

std::string_view toString(MacUnifiedCameraExtensionPhase phase);
std::optional<MacUnifiedCameraExtensionPhase> parseMacUnifiedCameraExtensionPhase(std::string_view rawValue);

// The device other programs read the virtual camera from: a v4l2loopback device.
// The receiver does not need it (the camera's own output socket and the viewing
// window work without it); it is what video applications see.
enum class MacUnifiedCameraOutputDevice {
    unknown,       // no enabled extension of this build answered
    open,          // the extension writes to a loopback device
    moduleMissing, // the v4l2loopback module is not loaded
    moduleUnavailable, // nor can it be: the running kernel has no v4l2loopback module to load
    notFound       // the module is loaded but has no device labelled for the camera
};

struct MacUnifiedCameraExtensionSnapshot {
    MacUnifiedCameraExtensionPhase phase = MacUnifiedCameraExtensionPhase::checking;
    std::string message;
    MacUnifiedCameraReceiverReadiness readiness;
    MacUnifiedCameraOutputDevice outputDevice = MacUnifiedCameraOutputDevice::unknown;
    std::string outputDevicePath = {}; // when open

    static MacUnifiedCameraExtensionSnapshot checking(const MacUnifiedCameraReceiverEnvironment& environment);
    bool operator==(const MacUnifiedCameraExtensionSnapshot&) const = default;
};

// What the system reports of one installed extension.
struct MacUnifiedCameraExtensionProperties {
    std::string bundleIdentifier;
    std::string bundleVersion;
    bool isEnabled = false;
    bool isAwaitingUserApproval = false;
    std::string outputDevice = {}; // the loopback device it writes to; empty when none
    bool operator==(const MacUnifiedCameraExtensionProperties&) const = default;
};

// The answers of the system to a request; it calls them on the manager's queue.
class MacUnifiedCameraExtensionRequestDelegate {
public:
    virtual ~MacUnifiedCameraExtensionRequestDelegate() = default;
    // Whether an installed extension of another build may be replaced.
    virtual bool shouldReplaceExtension() = 0;
    virtual void requestNeedsUserApproval() = 0;
    virtual void requestFinished(int result) = 0;
    virtual void requestFailed(const std::string& localizedDescription) = 0;
    virtual void foundProperties(const std::vector<MacUnifiedCameraExtensionProperties>& properties) = 0;
};

// The system's extension requests. The process that installs and runs the
// extension provides the real one.
class MacUnifiedCameraExtensionSystem {
public:
    virtual ~MacUnifiedCameraExtensionSystem() = default;
    virtual void submitActivationRequest(std::string_view identifier, std::shared_ptr<platform::DispatchQueue> queue,
                                         std::weak_ptr<MacUnifiedCameraExtensionRequestDelegate> delegate) = 0;
    virtual void submitPropertiesRequest(std::string_view identifier, std::shared_ptr<platform::DispatchQueue> queue,
                                         std::weak_ptr<MacUnifiedCameraExtensionRequestDelegate> delegate) = 0;
};

// Repeats a job on a queue until cancelled.
class MacUnifiedRepeatingScheduler {
public:
    virtual ~MacUnifiedRepeatingScheduler() = default;
    // First after `intervalSeconds`, then every `intervalSeconds`. Returns the cancel.
    virtual std::function<void()> scheduleRepeating(std::shared_ptr<platform::DispatchQueue> queue,
                                                    double intervalSeconds, std::function<void()> tick) = 0;
    static std::shared_ptr<MacUnifiedRepeatingScheduler> dispatch();
};

class MacUnifiedCameraExtensionManager : public MacUnifiedCameraExtensionRequestDelegate,
                                         public std::enable_shared_from_this<MacUnifiedCameraExtensionManager> {
public:
    using SnapshotHandler = std::function<void(const MacUnifiedCameraExtensionSnapshot&)>;
    static constexpr std::string_view queueLabel = "com.vornik.tessaly.camera-extension-manager";
    static constexpr double approvalPollInterval = 3.0;

    static std::shared_ptr<MacUnifiedCameraExtensionManager> make(
        MacUnifiedCameraReceiverEnvironment environment, std::shared_ptr<MacUnifiedCameraExtensionSystem> system,
        std::shared_ptr<MacUnifiedRepeatingScheduler> scheduler = MacUnifiedRepeatingScheduler::dispatch());
    ~MacUnifiedCameraExtensionManager() override;

    MacUnifiedCameraExtensionSnapshot snapshot() const;
    // Calls the new handler at once with the current snapshot.
    void setSnapshotHandler(SnapshotHandler handler);
    void refresh();
    void activate();

    bool shouldReplaceExtension() override { return true; }
    void requestNeedsUserApproval() override;
    void requestFinished(int result) override;
    void requestFailed(const std::string& localizedDescription) override;
    void foundProperties(const std::vector<MacUnifiedCameraExtensionProperties>& properties) override;

    // The build the extension last wrote into the group container.
    std::optional<std::string> activeExtensionBuild() const;
    // "CFBundleVersion" of the embedded extension's Info file.
    std::optional<std::string> embeddedExtensionBuild() const;

private:
    MacUnifiedCameraExtensionManager(MacUnifiedCameraReceiverEnvironment environment,
                                     std::shared_ptr<MacUnifiedCameraExtensionSystem> system,
                                     std::shared_ptr<MacUnifiedRepeatingScheduler> scheduler);
    bool isEmbedded() const;
    void publish(MacUnifiedCameraExtensionPhase phase, std::string message, bool approved);
    void startApprovalPolling();
    void stopApprovalPolling();

    mutable std::mutex lock_;
    std::shared_ptr<platform::DispatchQueue> queue_;
    const MacUnifiedCameraReceiverEnvironment environment_;
    std::shared_ptr<MacUnifiedCameraExtensionSystem> system_;
    std::shared_ptr<MacUnifiedRepeatingScheduler> scheduler_;
    SnapshotHandler handler_;
    MacUnifiedCameraExtensionSnapshot snapshotValue_;
    bool replacementRequestInFlight_ = false;
    std::optional<std::string> replacementBuildRequested_;
    std::function<void()> approvalPollCancel_;
};

} // namespace quandrel
