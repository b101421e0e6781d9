#include "Core/Protocol/ClientPlatform.hpp"

#include "Core/Protocol/ProtocolModels.hpp"

#include <initializer_list>

namespace quandrel {

namespace {

namespace Caps = ProtocolConstants::Capabilities;

struct Profile {
    ClientPlatform platform;
    std::string_view rawValue;
    std::string_view displayName;
    std::initializer_list<std::string_view> capabilities;
    bool pencil;
    bool pointer;
    bool decode;
    bool limitedDecode;
    bool extendedScreen;
    std::string_view receiverRole;
};

const Profile profiles[] = {
    {ClientPlatform::iPadOS, "ipados_client", "iPadOS Client",
     {Caps::fileReceive, Caps::inputTouch, Caps::inputPencil, Caps::displayDecode}, true, false, true, false, true,
     "Primary extended screen target with touch / Pencil input overlay."},
    {ClientPlatform::iOS, "ios_client", "iOS Client", {Caps::fileReceive, Caps::displayDecodeLimited}, false,
     false, true, true, false, "Limited viewer subset for Preview Frame and Mirror / Capture Preview only."},
    {ClientPlatform::macOS, "macos_client", "macOS Client",
     {Caps::fileReceive, Caps::inputPointer, Caps::displayDecode}, false, true, true, false, true,
     "Window or full-screen viewer target with pointer input overlay for Windows display frames."},
};

const Profile& profileOf(ClientPlatform platform) { return profiles[static_cast<int>(platform)]; }

} // namespace

std::string_view toString(ClientPlatform platform) { return profileOf(platform).rawValue; }

std::optional<ClientPlatform> parseClientPlatform(std::string_view rawValue) {
    for (const auto& profile : profiles) {
        if (profile.rawValue == rawValue) {
            return profile.platform;
        }
    }
    return std::nullopt;
}

std::string_view displayName(ClientPlatform platform) { return profileOf(platform).displayName; }

std::vector<std::string> defaultCapabilities(ClientPlatform platform) {
    const auto& words = profileOf(platform).capabilities;
    return std::vector<std::string>(words.begin(), words.end());
}

std::string_view displayReceiverRole(ClientPlatform platform) { return profileOf(platform).receiverRole; }
bool supportsPencilInput(ClientPlatform platform) { return profileOf(platform).pencil; }
bool supportsPointerInput(ClientPlatform platform) { return profileOf(platform).pointer; }
bool supportsDisplayDecode(ClientPlatform platform) { return profileOf(platform).decode; }
bool supportsLimitedDisplayDecode(ClientPlatform platform) { return profileOf(platform).limitedDecode; }
bool supportsExtendedScreenTarget(ClientPlatform platform) { return profileOf(platform).extendedScreen; }
// The overlay goes wherever an extended screen can.
bool supportsInteractiveDisplayOverlay(ClientPlatform platform) { return supportsExtendedScreenTarget(platform); }

} // namespace quandrel
