#pragma once

// The extension requests on Linux: the virtual camera is a process of this user.
// Properties come from the running process over its sink socket; activation starts
// the embedded executable detached; replacement asks the running one to end first.

#include "QuandrelMacUnified/Camera/MacUnifiedCameraExtensionManager.hpp"

#include <filesystem>

namespace quandrel {

class MacUnifiedCameraExtensionProcessSystem : public MacUnifiedCameraExtensionSystem {
public:
    static constexpr std::string_view executableName = MacUnifiedCameraReceiverReadiness::embeddedExtensionExecutableName;

    // `embeddedExtension` is the extension folder in the application's bundle
    // (its executable and Info.json inside).
    explicit MacUnifiedCameraExtensionProcessSystem(std::filesystem::path embeddedExtension,
                                                    std::filesystem::path socketFolder);

    void submitActivationRequest(std::string_view identifier, std::shared_ptr<platform::DispatchQueue> queue,
                                 std::weak_ptr<MacUnifiedCameraExtensionRequestDelegate> delegate) override;
    void submitPropertiesRequest(std::string_view identifier, std::shared_ptr<platform::DispatchQueue> queue,
                                 std::weak_ptr<MacUnifiedCameraExtensionRequestDelegate> delegate) override;

    // Starts the executable in a session of its own with no descriptor of ours
    // beyond standard input, output and error (all /dev/null); it outlives us.
    // Returns 0 or the errno of what failed (the exec's own included).
    static int spawnDetached(const std::filesystem::path& executable);

private:
    std::filesystem::path embeddedExtension_;
    std::filesystem::path socketFolder_;
};

} // namespace quandrel
