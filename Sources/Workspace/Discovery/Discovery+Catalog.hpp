#pragma once

// The legacy JSON discovery advertisement: judging received ones against this
// machine's discovery contract and remembering the accepted hosts until they
// expire, and building this machine's own.

#include "QuandrelApple/Protocol/ProtocolModels.hpp"
#include "QuandrelMacUnified/Discovery/MacUnifiedDiscovery+Nearby.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

enum class MacUnifiedDiscoveryObservationCode {
    accepted,
    invalidAdvertisement,
    selfDiscovery,
    unsupportedPlatform,
    unsupportedRole,
    unsupportedEndpoint,
    unsupportedFraming,
    missingWorkspaceHostCapability,
};

namespace MacUnifiedDiscoveryObservationCodes {
inline constexpr std::array allCases = {
    MacUnifiedDiscoveryObservationCode::accepted,
    MacUnifiedDiscoveryObservationCode::invalidAdvertisement,
    MacUnifiedDiscoveryObservationCode::selfDiscovery,
    MacUnifiedDiscoveryObservationCode::unsupportedPlatform,
    MacUnifiedDiscoveryObservationCode::unsupportedRole,
    MacUnifiedDiscoveryObservationCode::unsupportedEndpoint,
    MacUnifiedDiscoveryObservationCode::unsupportedFraming,
    MacUnifiedDiscoveryObservationCode::missingWorkspaceHostCapability,
};
}

std::string_view toString(MacUnifiedDiscoveryObservationCode code);
std::optional<MacUnifiedDiscoveryObservationCode> parseMacUnifiedDiscoveryObservationCode(std::string_view rawValue);
// The fixed English message the catalog pairs with the code.
std::string_view message(MacUnifiedDiscoveryObservationCode code);

struct MacUnifiedDiscoveryObservation {
    MacUnifiedDiscoveryObservationCode code = MacUnifiedDiscoveryObservationCode::invalidAdvertisement;
    std::optional<MacUnifiedNearbyDesktop> device; // only when accepted
    std::string message;

    bool accepted() const { return code == MacUnifiedDiscoveryObservationCode::accepted; }
    bool operator==(const MacUnifiedDiscoveryObservation&) const = default;
};

// The accepted hosts, by device identifier, until their announced expiry. Safe
// from any thread: calls run one after another.
class MacUnifiedDiscoveryCatalog {
public:
    MacUnifiedDiscoveryCatalog() = default;
    MacUnifiedDiscoveryCatalog(const MacUnifiedDiscoveryCatalog&) = delete;
    MacUnifiedDiscoveryCatalog& operator=(const MacUnifiedDiscoveryCatalog&) = delete;

    // Judges the advertisement, keeps an accepted host (the newest observation of
    // a device wins) and drops what expired by `observedAt`.
    MacUnifiedDiscoveryObservation observe(const DiscoveryAdvertisement& advertisement, std::string_view localDeviceID,
                                           std::chrono::system_clock::time_point observedAt);
    // The same judgement, touching no catalog.
    static MacUnifiedDiscoveryObservation validate(const DiscoveryAdvertisement& advertisement,
                                                   std::string_view localDeviceID,
                                                   std::chrono::system_clock::time_point observedAt);
    // The hosts that have not expired by `at`, by display name (locale order, case
    // ignored), identical names by identifier; the expired ones are dropped.
    std::vector<MacUnifiedNearbyDesktop> activeDevices(std::chrono::system_clock::time_point at);
    void removeAll();

private:
    void removeExpired(std::chrono::system_clock::time_point at);

    std::mutex mutex_;
    std::map<std::string, MacUnifiedNearbyDesktop> devices_;
};

namespace MacUnifiedDiscoveryAdvertisementFactory {
// This machine's advertisement for the listener on `listenerPort`. Throws
// MacWorkspaceContractError for an empty device identifier, display name or host,
// and DiscoveryMulticastBrowserError::invalidAdvertisement for a host that may not
// be published or port 0.
DiscoveryAdvertisement make(std::string_view localDeviceID, std::string_view displayName,
                            std::string_view advertisedHost, std::uint16_t listenerPort);
} // namespace MacUnifiedDiscoveryAdvertisementFactory

} // namespace quandrel
