#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// The device class of an Apple client and its fixed profile.
enum class ClientPlatform { iPadOS, iOS, macOS };

namespace ClientPlatforms {
inline constexpr std::array allCases = {ClientPlatform::iPadOS, ClientPlatform::iOS,
                                        ClientPlatform::macOS};
}

std::string_view toString(ClientPlatform platform); // the raw value
std::optional<ClientPlatform> parseClientPlatform(std::string_view rawValue);

std::string_view displayName(ClientPlatform platform);
std::vector<std::string> defaultCapabilities(ClientPlatform platform);
std::string_view displayReceiverRole(ClientPlatform platform);
bool supportsPencilInput(ClientPlatform platform);
bool supportsPointerInput(ClientPlatform platform);
bool supportsDisplayDecode(ClientPlatform platform);
bool supportsLimitedDisplayDecode(ClientPlatform platform);
bool supportsExtendedScreenTarget(ClientPlatform platform);
bool supportsInteractiveDisplayOverlay(ClientPlatform platform);

} // namespace quandrel
