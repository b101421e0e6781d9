#pragma once

// The extension requests on Linux: the virtual camera is a process of this user.
// Properties come from the running process over its sink socket; activation starts
// the embedded executable detached; replacement asks the running one to end first.
// A camera enabled once stays enabled, as a system extension does: after a new login,
// where the process is gone, the first properties request starts it again.

#include "QuandrelMacUnified/Camera/MacUnifiedCameraExtensionManager.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>

namespace quandrel {

class MacUnifiedCameraExtensionProcessSystem : public MacUnifiedCameraExtensionSystem {
public:
    static constexpr std::string_view executableName = MacUnifiedCameraReceiverReadiness::embeddedExtensionExecutableName;

    // `embeddedExtension` is the extension folder in the application's bundle
    // (its executable and Info.json inside). `enabledMarker` is the file the
    // process writes at each start: when it exists, the user enabled the camera before.
    explicit MacUnifiedCameraExtensionProcessSystem(std::filesystem::path embeddedExtension,
                                                    std::filesystem::path socketFolder,
                                                    std::optional<std::filesystem::path> enabledMarker = std::nullopt);

    void submitActivationRequest(std::string_view identifier, std::shared_ptr<platform::DispatchQueue> queue,
                                 std::weak_ptr<MacUnifiedCameraExtensionRequestDelegate> delegate) override;
    void submitPropertiesRequest(std::string_view identifier, std::shared_ptr<platform::DispatchQueue> queue,
                                 std::weak_ptr<MacUnifiedCameraExtensionRequestDelegate> delegate) override;

    // Starts the executable in a session of its own with no descriptor of ours
    // beyond standard input, output and error (all /dev/null); it outlives us.
    // Returns 0 or the errno of what failed (the exec's own included).
    static int spawnDetached(const std::filesystem::path& executable);

    // At quit: asks the camera process this application started to end (it is not
    // killed, and one started by an earlier run or by hand is left alone). Waits at
    // most `timeout` for it to go; false when it was asked and did not.
    bool endStartedProcess(std::chrono::milliseconds timeout) const;

private:
    std::filesystem::path embeddedExtension_;
    std::filesystem::path socketFolder_;
    std::optional<std::filesystem::path> enabledMarker_;
    // Once per application run: a camera that will not start is not started again and again.
    std::shared_ptr<std::atomic<bool>> revivalTried_ = std::make_shared<std::atomic<bool>>(false);
    // Whether this run started the process (by a revival or an activation).
    std::shared_ptr<std::atomic<bool>> started_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace quandrel
