#pragma once

// The extension requests on Linux: the virtual camera is a process of this user.
// Properties come from the running process over its sink socket; activation starts
// the embedded executable detached; replacement asks the running one to end first.
// The process lives as long as the application that started it (a lifeline pipe
// whose write end only this object holds: a crash or SIGKILL closes it too).
// A camera enabled once stays enabled, as a system extension does: at the next
// start the first properties request starts it again, and replaces one that nothing
// ends (left by an older build, or started by hand).

#include "Workspace/Camera/CameraExtensionManager.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>

namespace quandrel {

class CameraExtensionProcessSystem : public CameraExtensionSystem {
public:
    static constexpr std::string_view executableName = CameraReceiverReadiness::embeddedExtensionExecutableName;

    // `embeddedExtension` is the extension folder in the application's bundle
    // (its executable and Info.json inside). `enabledMarker` is the file the
    // process writes at each start: when it exists, the user enabled the camera before.
    explicit CameraExtensionProcessSystem(std::filesystem::path embeddedExtension,
                                                    std::filesystem::path socketFolder,
                                                    std::optional<std::filesystem::path> enabledMarker = std::nullopt);

    void submitActivationRequest(std::string_view identifier, std::shared_ptr<platform::DispatchQueue> queue,
                                 std::weak_ptr<CameraExtensionRequestDelegate> delegate) override;
    void submitPropertiesRequest(std::string_view identifier, std::shared_ptr<platform::DispatchQueue> queue,
                                 std::weak_ptr<CameraExtensionRequestDelegate> delegate) override;

    // Starts the executable in a session of its own with no descriptor of ours
    // beyond standard input, output and error (all /dev/null). Given `lifeline`
    // (a pipe's read end), the process gets it as descriptor 3 and ends when the
    // pipe's write ends are all closed; without one it outlives us.
    // Returns 0 or the errno of what failed (the exec's own included).
    static int spawnDetached(const std::filesystem::path& executable, int lifeline = -1);

    // At quit: asks the camera process this application started to end (it is not
    // killed, and one started by an earlier run or by hand is left alone). Waits at
    // most `timeout` for it to go; false when it was asked and did not.
    bool endStartedProcess(std::chrono::milliseconds timeout) const;

private:
    struct Lifeline {
        int readEnd = -1;
        int writeEnd = -1;
        Lifeline();
        ~Lifeline();
        Lifeline(const Lifeline&) = delete;
        Lifeline& operator=(const Lifeline&) = delete;
    };

    std::filesystem::path embeddedExtension_;
    std::filesystem::path socketFolder_;
    std::optional<std::filesystem::path> enabledMarker_;
    // Once per application run: a camera that will not start is not started again and again.
    std::shared_ptr<std::atomic<bool>> revivalTried_ = std::make_shared<std::atomic<bool>>(false);
    // Whether this run started the process (by a revival or an activation).
    std::shared_ptr<std::atomic<bool>> started_ = std::make_shared<std::atomic<bool>>(false);
    // Held by the requests in flight too, so a process they start is never left without it.
    std::shared_ptr<Lifeline> lifeline_ = std::make_shared<Lifeline>();
};

} // namespace quandrel
