#pragma once

// The legacy JSON discovery advertisement: judging received ones against this
// machine's discovery contract and remembering the accepted hosts until they
// expire, and building this machine's own.

#include "Core/Protocol/ProtocolModels.hpp"
#include "Workspace/Discovery/Discovery+Nearby.hpp"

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

enum class DiscoveryObservationCode {
    accepted,
    invalidAdvertisement,
    selfDiscovery,
    unsupportedPlatform,
    unsupportedRole,
    unsupportedEndpoint,
    unsupportedFraming,
    missingWorkspaceHostCapability,
};

namespace DiscoveryObservationCodes {
inline constexpr std::array allCases = {
    DiscoveryObservationCode::accepted,
    DiscoveryObservationCode::invalidAdvertisement,
    DiscoveryObservationCode::selfDiscovery,
    DiscoveryObservationCode::unsupportedPlatform,
    DiscoveryObservationCode::unsupportedRole,
    DiscoveryObservationCode::unsupportedEndpoint,
    DiscoveryObservationCode::unsupportedFraming,
    DiscoveryObservationCode::missingWorkspaceHostCapability,
};
}

std::string_view toString(DiscoveryObservationCode code);
std::optional<DiscoveryObservationCode> parseDiscoveryObservationCode(std::string_view rawValue);
// The fixed English message the catalog pairs with the code.
std::string_view message(DiscoveryObservationCode code);

struct DiscoveryObservation {
    DiscoveryObservationCode code = DiscoveryObservationCode::invalidAdvertisement;
    std::optional<NearbyDesktop> device; // only when accepted
    std::string message;

    bool accepted() const { return code == DiscoveryObservationCode::accepted; }
    bool operator==(const DiscoveryObservation&) const = default;
};

// The accepted hosts, by device identifier, until their announced expiry. Safe
// from any thread: calls run one after another.
class DiscoveryCatalog {
public:
    DiscoveryCatalog() = default;
    DiscoveryCatalog(const DiscoveryCatalog&) = delete;
    DiscoveryCatalog& operator=(const DiscoveryCatalog&) = delete;

    // Judges the advertisement, keeps an accepted host (the newest observation of
    // a device wins) and drops what expired by `observedAt`.
    DiscoveryObservation observe(const DiscoveryAdvertisement& advertisement, std::string_view localDeviceID,
                                           std::chrono::system_clock::time_point observedAt);
    // The same judgement, touching no catalog.
    static DiscoveryObservation validate(const DiscoveryAdvertisement& advertisement,
                                                   std::string_view localDeviceID,
                                                   std::chrono::system_clock::time_point observedAt);
    // The hosts that have not expired by `at`, by display name (locale order, case
    // ignored), identical names by identifier; the expired ones are dropped.
    std::vector<NearbyDesktop> activeDevices(std::chrono::system_clock::time_point at);
    void removeAll();

private:
    void removeExpired(std::chrono::system_clock::time_point at);

    std::mutex mutex_;
    std::map<std::string, NearbyDesktop> devices_;
};

namespace DiscoveryAdvertisementFactory {
// This machine's advertisement for the listener on `listenerPort`. Throws
// WorkspaceContractError for an empty device identifier, display name or host,
// and DiscoveryMulticastBrowserError::invalidAdvertisement for a host that may not
// be published or port 0.
DiscoveryAdvertisement make(std::string_view localDeviceID, std::string_view displayName,
                            std::string_view advertisedHost, std::uint16_t listenerPort);
} // namespace DiscoveryAdvertisementFactory

} // namespace quandrel
