#pragma once

// Which browsed workspace services answer: one short TCP connection each, closed
// as soon as it is established, with no byte sent or read.

#include "Platform/Dispatch/TaskCancellation.hpp"
#include "Platform/Network/TcpConnection.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+Operations.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quandrel {

enum class DnsSdWorkspaceReachabilityStatus { reachable, unreachable, localNetworkDenied };

struct DnsSdWorkspaceReachabilityResult {
    // The services that answered, in input order; a service whose unscoped
    // fallback answered stands here as that fallback.
    std::vector<DnsSdWorkspaceService> reachableServices;
    std::int64_t discoveredCount = 0; // services passed in
    std::int64_t probedCount = 0;     // at most 32 of them
    bool localNetworkDenied = false;  // some attempt was refused for local-network access

    // Services that did not answer, those beyond the cap included.
    std::int64_t rejectedCount() const {
        return discoveredCount - static_cast<std::int64_t>(reachableServices.size());
    }

    bool operator==(const DnsSdWorkspaceReachabilityResult&) const = default;
};

struct DnsSdWorkspaceReachabilityProbe {
    // One attempt: an endpoint and a timeout in seconds give a status. Blocks its
    // caller; called from several threads at once, so it keeps no shared state.
    using EndpointProbe =
        std::function<DnsSdWorkspaceReachabilityStatus(const platform::NetworkEndpoint& endpoint, double timeout)>;

    // The verdict on one service.
    struct ServiceEvaluation {
        std::optional<DnsSdWorkspaceService> service; // the one to keep
        bool localNetworkDenied = false;

        bool operator==(const ServiceEvaluation&) const = default;
    };

    static constexpr std::size_t maximumServices = 32;

    EndpointProbe endpointProbe;

    // Probes with real connections through the system's environment.
    DnsSdWorkspaceReachabilityProbe();
    explicit DnsSdWorkspaceReachabilityProbe(EndpointProbe probe);
    // Real connections, with the environment's deadlines.
    static DnsSdWorkspaceReachabilityProbe connecting(DnsSdDiscoveryEnvironment environment);

    // Probes the first 32 services in parallel, each with at most two attempts of
    // `timeoutPerService` seconds; returns when every probe has ended. Never fails.
    // Probes not yet begun when `cancellation` is set count as unreachable.
    DnsSdWorkspaceReachabilityResult
    filterReachable(const std::vector<DnsSdWorkspaceService>& services, double timeoutPerService,
                    const platform::TaskCancellation& cancellation = platform::TaskCancellation::never()) const;

    // The route itself; when it does not answer, its unscoped fallback, or for a
    // DNS-SD route without one, the same route once more.
    ServiceEvaluation reachableService(const DnsSdWorkspaceService& service, double timeoutPerService) const;

    // One connection attempt, bounded by `timeout` (clamped to 0.1...2.5 s).
    static DnsSdWorkspaceReachabilityStatus isReachable(const platform::NetworkEndpoint& endpoint, double timeout,
                                                          const DnsSdDiscoveryEnvironment& environment);
};

// One attempt against one endpoint. Internal to the probe; open for tests of its
// rules.
class DnsSdReachabilityOperation : public std::enable_shared_from_this<DnsSdReachabilityOperation> {
public:
    using Continuation = std::function<void(DnsSdWorkspaceReachabilityStatus status)>;

    static constexpr const char* queueLabel = "com.vornik.quandrel.bonjour.reachability";
    static constexpr double minimumTimeout = 0.1;
    static constexpr double maximumTimeout = 2.5;

    DnsSdReachabilityOperation(const platform::NetworkEndpoint& endpoint, double timeout, Continuation continuation,
                                 DnsSdDiscoveryEnvironment environment);

    void start();

    static double clampedTimeout(double timeout);
    // A denial (EPERM, EACCES, DNS-SD -65570) is localNetworkDenied; any other
    // error, or none, is unreachable. Linux connections have no path whose
    // unsatisfied reason could name the denial: it arrives as the error.
    static DnsSdWorkspaceReachabilityStatus status(const std::optional<platform::NetworkError>& error);

private:
    void begin();
    void stateChanged(const platform::ConnectionState& state);
    void finish(DnsSdWorkspaceReachabilityStatus status);

    const DnsSdDiscoveryEnvironment environment_;
    const std::shared_ptr<platform::NetworkQueue> queue_;
    const std::shared_ptr<platform::TcpConnection> connection_;
    const double timeout_;
    // Touched only on queue_.
    std::optional<Continuation> continuation_;
    DnsSdDiscoveryEnvironment::CancelDeadline timer_;
    bool finished_ = false;
    std::shared_ptr<DnsSdReachabilityOperation> retainedSelf_;
};

} // namespace quandrel
