#include "QuandrelApple/Protocol/AppleClientPlatform.hpp"

#include "QuandrelApple/Protocol/ProtocolModels.hpp"

#include <initializer_list>

namespace quandrel {

namespace {

namespace Caps = ProtocolConstants::Capabilities;

struct Profile {
    AppleClientPlatform platform;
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
    {AppleClientPlatform::iPadOS, "ipados_client", "iPadOS Client",
     {Caps::fileReceive, Caps::inputTouch, Caps::inputPencil, Caps::displayDecode}, true, false, true, false, true,
     "Primary extended screen target with touch / Pencil input overlay."},
    {AppleClientPlatform::iOS, "ios_client", "iOS Client", {Caps::fileReceive, Caps::displayDecodeLimited}, false,
     false, true, true, false, "Limited viewer subset for Preview Frame and Mirror / Capture Preview only."},
    {AppleClientPlatform::macOS, "macos_client", "macOS Client",
     {Caps::fileReceive, Caps::inputPointer, Caps::displayDecode}, false, true, true, false, true,
     "Window or full-screen viewer target with pointer input overlay for Windows display frames."},
};

const Profile& profileOf(AppleClientPlatform platform) { return profiles[static_cast<int>(platform)]; }

} // namespace

std::string_view toString(AppleClientPlatform platform) { return profileOf(platform).rawValue; }

std::optional<AppleClientPlatform> parseAppleClientPlatform(std::string_view rawValue) {
    for (const auto& profile : profiles) {
        if (profile.rawValue == rawValue) {
            return profile.platform;
        }
    }
    return std::nullopt;
}

std::string_view displayName(AppleClientPlatform platform) { return profileOf(platform).displayName; }

std::vector<std::string> defaultCapabilities(AppleClientPlatform platform) {
    const auto& words = profileOf(platform).capabilities;
    return std::vector<std::string>(words.begin(), words.end());
}

std::string_view displayReceiverRole(AppleClientPlatform platform) { return profileOf(platform).receiverRole; }
bool supportsPencilInput(AppleClientPlatform platform) { return profileOf(platform).pencil; }
bool supportsPointerInput(AppleClientPlatform platform) { return profileOf(platform).pointer; }
bool supportsDisplayDecode(AppleClientPlatform platform) { return profileOf(platform).decode; }
bool supportsLimitedDisplayDecode(AppleClientPlatform platform) { return profileOf(platform).limitedDecode; }
bool supportsExtendedScreenTarget(AppleClientPlatform platform) { return profileOf(platform).extendedScreen; }
// The overlay goes wherever an extended screen can.
bool supportsInteractiveDisplayOverlay(AppleClientPlatform platform) { return supportsExtendedScreenTarget(platform); }

} // namespace quandrel
