#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// The device class of an Apple client and its fixed profile.
enum class AppleClientPlatform { iPadOS, iOS, macOS };

namespace AppleClientPlatforms {
inline constexpr std::array allCases = {AppleClientPlatform::iPadOS, AppleClientPlatform::iOS,
                                        AppleClientPlatform::macOS};
}

std::string_view toString(AppleClientPlatform platform); // the raw value
std::optional<AppleClientPlatform> parseAppleClientPlatform(std::string_view rawValue);

std::string_view displayName(AppleClientPlatform platform);
std::vector<std::string> defaultCapabilities(AppleClientPlatform platform);
std::string_view displayReceiverRole(AppleClientPlatform platform);
bool supportsPencilInput(AppleClientPlatform platform);
bool supportsPointerInput(AppleClientPlatform platform);
bool supportsDisplayDecode(AppleClientPlatform platform);
bool supportsLimitedDisplayDecode(AppleClientPlatform platform);
bool supportsExtendedScreenTarget(AppleClientPlatform platform);
bool supportsInteractiveDisplayOverlay(AppleClientPlatform platform);

} // namespace quandrel
