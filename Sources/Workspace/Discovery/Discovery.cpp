#include "Workspace/Discovery/Discovery.hpp"

#include "Core/Discovery/DisplayServerDiscovery.hpp"
#include "Core/SecureChannelV1/SecureChannelV1ControlConfiguration.hpp"
#include "Workspace/Features/FeatureRegistry.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <map>

namespace quandrel {

namespace {

namespace Words = ProtocolConstants::Capabilities;

static_assert(DiscoveryContract::clipboardReceiveCapability == Words::clipboardReceive);

template <std::size_t Count>
std::vector<std::string> withFeatureWords(std::initializer_list<std::string_view> own,
                                          const std::array<std::string_view, Count>& features) {
    std::vector<std::string> words(own.begin(), own.end());
    words.insert(words.end(), features.begin(), features.end());
    return words;
}
constexpr std::string_view secureChannelCapability = SecureChannelV1BuildConfiguration::capability;

bool hasBsdEthernetName(std::string_view name) {
    if (!name.starts_with("en") || name.size() == 2) {
        return false;
    }
    return std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// The workspace's and the screen's own words, then every registered feature's.
const std::vector<std::string>& DiscoveryContract::hostCapabilities() {
    static const std::vector<std::string> words =
        withFeatureWords({workspaceHostCapability, workspaceHeartbeatEchoCapability, screenHostCapability},
                         FeatureRegistry::Advertised::hostWords);
    return words;
}

const std::vector<std::string>& DiscoveryContract::clientCapabilities() {
    static const std::vector<std::string> words =
        withFeatureWords({workspaceClientCapability, screenViewerCapability},
                         FeatureRegistry::Advertised::clientWords);
    return words;
}

std::vector<std::string> DiscoveryContract::hostCapabilities(
    const CameraReceiverReadiness& cameraReceiverReadiness, bool advertisesSecureChannel) {
    std::vector<std::string> words = hostCapabilities();
    words.emplace_back(Words::cameraDirectReceive);
    if (cameraReceiverReadiness.isReady()) {
        words.emplace_back(Words::cameraVirtualReceive);
    }
    if (advertisesSecureChannel) {
        words.emplace_back(secureChannelCapability);
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

std::vector<HostIPv4Interface>
HostAddressSelector::eligibleIPv4Interfaces(const platform::NetworkInterfaceSource& source,
                                                      HostInterfaceRule rule) {
    namespace Flags = platform::InterfaceFlags;
    constexpr std::uint32_t examined = Flags::up | Flags::loopback | Flags::pointToPoint | Flags::running;
    constexpr std::uint32_t wanted = Flags::up | Flags::running;

    const auto entries = source.interfaceAddresses();
    if (!entries || entries->empty()) {
        return {};
    }
    std::map<std::string, platform::NetworkInterfaceFacts> facts; // asked once per interface
    const auto factsOf = [&](const std::string& name) -> const platform::NetworkInterfaceFacts& {
        auto found = facts.find(name);
        if (found == facts.end()) {
            found = facts.emplace(name, source.facts(name)).first;
        }
        return found->second;
    };

    std::vector<HostIPv4Interface> interfaces;
    for (const auto& entry : *entries) {
        if (entry.family != platform::InterfaceAddressFamily::ipv4 || (entry.flags & examined) != wanted ||
            !entry.numericHost) {
            continue;
        }
        bool preferred = false;
        if (rule == HostInterfaceRule::bsdNaming) {
            if (!hasBsdEthernetName(entry.name)) {
                continue;
            }
            preferred = entry.name == "en0" || entry.name == "en1";
        } else {
            const auto& interfaceFacts = factsOf(entry.name);
            if (!interfaceFacts.isPhysicalNetworkDevice() && !interfaceFacts.namedForUse) {
                continue;
            }
            preferred = interfaceFacts.carriesDefaultRoute || interfaceFacts.namedForUse;
        }
        if (!DisplayServerDiscovery::isSupportedHost(*entry.numericHost)) {
            continue;
        }
        interfaces.push_back({entry.name, *entry.numericHost, preferred});
    }
    std::stable_sort(interfaces.begin(), interfaces.end(),
                     [](const HostIPv4Interface& a, const HostIPv4Interface& b) {
                         if (a.isPreferred != b.isPreferred) {
                             return a.isPreferred;
                         }
                         if (a.name != b.name) {
                             return a.name < b.name;
                         }
                         return a.address < b.address;
                     });
    return interfaces;
}

std::vector<HostIPv4Interface> HostAddressSelector::eligibleIPv4Interfaces() {
    return eligibleIPv4Interfaces(platform::systemNetworkInterfaceSource(), systemRule);
}

std::optional<std::string>
HostAddressSelector::preferredIPv4(const platform::NetworkInterfaceSource& source,
                                             HostInterfaceRule rule) {
    const auto interfaces = eligibleIPv4Interfaces(source, rule);
    if (interfaces.empty()) {
        return std::nullopt;
    }
    return interfaces.front().address;
}

std::optional<std::string> HostAddressSelector::preferredIPv4() {
    const auto interfaces = eligibleIPv4Interfaces();
    if (interfaces.empty()) {
        return std::nullopt;
    }
    return interfaces.front().address;
}

} // namespace quandrel
