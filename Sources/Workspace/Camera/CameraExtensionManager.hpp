#pragma once

// Looks after the virtual camera extension: whether it is embedded, installed,
// enabled and of this build; asks the system to activate or replace it; polls
// while the user's approval is pending; publishes one snapshot to one handler.

#include "Workspace/Camera/CameraReceiverReadiness.hpp"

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

enum class CameraExtensionPhase {
    notEmbedded,
    checking,
    mustMoveToApplications,
    needsActivation,
    awaitingApproval,
    enabled,
    failed
};

namespace CameraExtensionPhases {
inline constexpr std::array allCases = {
    CameraExtensionPhase::notEmbedded,      CameraExtensionPhase::checking,
    CameraExtensionPhase::mustMoveToApplications, CameraExtensionPhase::needsActivation,
    CameraExtensionPhase::awaitingApproval, CameraExtensionPhase::enabled,
    CameraExtensionPhase::failed};
}

std::string_view toString(CameraExtensionPhase phase);
std::optional<CameraExtensionPhase> parseCameraExtensionPhase(std::string_view rawValue);

// The device other programs read the virtual camera from: a v4l2loopback device.
// The receiver does not need it (the camera's own output socket and the viewing
// window work without it); it is what video applications see.
enum class CameraOutputDevice {
    unknown,       // no enabled extension of this build answered
    open,          // the extension writes to a loopback device
    moduleMissing, // the v4l2loopback module is not loaded
    moduleUnavailable, // nor can it be: the running kernel has no v4l2loopback module to load
    notFound       // the module is loaded but has no device labelled for the camera
};

struct CameraExtensionSnapshot {
    CameraExtensionPhase phase = CameraExtensionPhase::checking;
    std::string message;
    CameraReceiverReadiness readiness;
    CameraOutputDevice outputDevice = CameraOutputDevice::unknown;
    std::string outputDevicePath = {}; // when open

    static CameraExtensionSnapshot checking(const CameraReceiverEnvironment& environment);
    bool operator==(const CameraExtensionSnapshot&) const = default;
};

// What the system reports of one installed extension.
struct CameraExtensionProperties {
    std::string bundleIdentifier;
    std::string bundleVersion;
    bool isEnabled = false;
    bool isAwaitingUserApproval = false;
    std::string outputDevice = {}; // the loopback device it writes to; empty when none
    bool operator==(const CameraExtensionProperties&) const = default;
};

// The answers of the system to a request; it calls them on the manager's queue.
class CameraExtensionRequestDelegate {
public:
    virtual ~CameraExtensionRequestDelegate() = default;
    // Whether an installed extension of another build may be replaced.
    virtual bool shouldReplaceExtension() = 0;
    virtual void requestNeedsUserApproval() = 0;
    virtual void requestFinished(int result) = 0;
    virtual void requestFailed(const std::string& localizedDescription) = 0;
    virtual void foundProperties(const std::vector<CameraExtensionProperties>& properties) = 0;
};

// The system's extension requests. The process that installs and runs the
// extension provides the real one.
class CameraExtensionSystem {
public:
    virtual ~CameraExtensionSystem() = default;
    virtual void submitActivationRequest(std::string_view identifier, std::shared_ptr<platform::DispatchQueue> queue,
                                         std::weak_ptr<CameraExtensionRequestDelegate> delegate) = 0;
    virtual void submitPropertiesRequest(std::string_view identifier, std::shared_ptr<platform::DispatchQueue> queue,
                                         std::weak_ptr<CameraExtensionRequestDelegate> delegate) = 0;
};

// Repeats a job on a queue until cancelled.
class RepeatingScheduler {
public:
    virtual ~RepeatingScheduler() = default;
    // First after `intervalSeconds`, then every `intervalSeconds`. Returns the cancel.
    virtual std::function<void()> scheduleRepeating(std::shared_ptr<platform::DispatchQueue> queue,
                                                    double intervalSeconds, std::function<void()> tick) = 0;
    static std::shared_ptr<RepeatingScheduler> dispatch();
};

class CameraExtensionManager : public CameraExtensionRequestDelegate,
                                         public std::enable_shared_from_this<CameraExtensionManager> {
public:
    using SnapshotHandler = std::function<void(const CameraExtensionSnapshot&)>;
    static constexpr std::string_view queueLabel = "com.vornik.tessaly.camera-extension-manager";
    static constexpr double approvalPollInterval = 3.0;

    static std::shared_ptr<CameraExtensionManager> make(
        CameraReceiverEnvironment environment, std::shared_ptr<CameraExtensionSystem> system,
        std::shared_ptr<RepeatingScheduler> scheduler = RepeatingScheduler::dispatch());
    ~CameraExtensionManager() override;

    CameraExtensionSnapshot snapshot() const;
    // Calls the new handler at once with the current snapshot.
    void setSnapshotHandler(SnapshotHandler handler);
    void refresh();
    void activate();

    bool shouldReplaceExtension() override { return true; }
    void requestNeedsUserApproval() override;
    void requestFinished(int result) override;
    void requestFailed(const std::string& localizedDescription) override;
    void foundProperties(const std::vector<CameraExtensionProperties>& properties) override;

    // The build the extension last wrote into the group container.
    std::optional<std::string> activeExtensionBuild() const;
    // "CFBundleVersion" of the embedded extension's Info file.
    std::optional<std::string> embeddedExtensionBuild() const;

private:
    CameraExtensionManager(CameraReceiverEnvironment environment,
                                     std::shared_ptr<CameraExtensionSystem> system,
                                     std::shared_ptr<RepeatingScheduler> scheduler);
    bool isEmbedded() const;
    void publish(CameraExtensionPhase phase, std::string message, bool approved);
    void startApprovalPolling();
    void stopApprovalPolling();

    mutable std::mutex lock_;
    std::shared_ptr<platform::DispatchQueue> queue_;
    const CameraReceiverEnvironment environment_;
    std::shared_ptr<CameraExtensionSystem> system_;
    std::shared_ptr<RepeatingScheduler> scheduler_;
    SnapshotHandler handler_;
    CameraExtensionSnapshot snapshotValue_;
    bool replacementRequestInFlight_ = false;
    std::optional<std::string> replacementBuildRequested_;
    std::function<void()> approvalPollCancel_;
};

} // namespace quandrel
