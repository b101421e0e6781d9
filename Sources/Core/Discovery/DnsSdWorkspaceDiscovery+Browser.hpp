#pragma once

// Browsing DNS-SD for workspace hosts for a bounded time.

#include "Core/Discovery/DnsSdWorkspaceDiscovery+Operations.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quandrel {

struct DnsSdWorkspaceBrowseResult {
    // Every valid route found, by instance name (locale order, case ignored), then
    // by interface name (byte order).
    std::vector<DnsSdWorkspaceService> services;
    // Raw results of the latest report, valid or not; 0 without a report.
    std::int64_t dnsSdResultCount = 0;
};

// Stateless: every call runs a browse operation of its own.
class DnsSdWorkspaceBrowser {
public:
    static constexpr double minimumTimeout = 0.1;
    static constexpr double maximumTimeout = 5.0;

    DnsSdWorkspaceBrowser();
    explicit DnsSdWorkspaceBrowser(DnsSdDiscoveryEnvironment environment);

    // Browses for `timeout` seconds (clamped to 0.1...5.0) and returns what the
    // latest report held; ends early only when browsing fails or local-network
    // access is denied. Blocks the calling thread. Throws
    // DnsSdWorkspaceDiscoveryError: localNetworkDenied, or browserFailed.
    DnsSdWorkspaceBrowseResult browseWithDiagnostics(double timeout) const;
    // The same, without the count.
    std::vector<DnsSdWorkspaceService> browse(double timeout) const;

    // The sort order of browse results (stable).
    static void sortServices(std::vector<DnsSdWorkspaceService>& services);
    // Every valid route of the results, sorted; another service type or a record that
    // fails its checks is left out.
    static std::vector<DnsSdWorkspaceService> listedServices(const std::vector<platform::DnsSdBrowseResult>& results,
                                                             const DnsSdDiscoveryEnvironment& environment);

    const DnsSdDiscoveryEnvironment& environment() const { return environment_; }

private:
    DnsSdDiscoveryEnvironment environment_;
};

// One running browse: its own queue, a deadline, and one outcome. Internal to the
// browser; open for tests of its rules.
class DnsSdBrowseOperation : public std::enable_shared_from_this<DnsSdBrowseOperation> {
public:
    using Outcome = DnsSdOperationOutcome<DnsSdWorkspaceBrowseResult>;
    using Continuation = std::function<void(Outcome outcome)>;

    static constexpr const char* queueLabel = "com.vornik.quandrel.bonjour.browser";

    DnsSdBrowseOperation(double timeout, Continuation continuation, DnsSdDiscoveryEnvironment environment);

    // Begins browsing; the operation keeps itself alive until it finishes.
    void start();

    static double clampedTimeout(double timeout);
    // EPERM or EACCES (a `denied` error included), or DNS-SD's policy-denied -65570.
    static bool isLocalNetworkPermissionDenied(const platform::NetworkError& error);
    // localNetworkDenied for a denial, else browserFailed with the error's text.
    static DnsSdWorkspaceDiscoveryError discoveryError(const platform::NetworkError& error);

private:
    void begin();
    void stateChanged(const platform::DnsSdBrowserState& state);
    void resultsChanged(const std::vector<platform::DnsSdBrowseResult>& results);
    void finish(Outcome outcome);
    Outcome currentResults() const;

    const DnsSdDiscoveryEnvironment environment_;
    const std::shared_ptr<platform::NetworkQueue> queue_;
    const std::shared_ptr<platform::DnsSdBrowser> browser_;
    const double timeout_;
    // Touched only on queue_.
    std::optional<Continuation> continuation_;
    std::vector<DnsSdWorkspaceService> results_;
    std::int64_t dnsSdResultCount_ = 0;
    DnsSdDiscoveryEnvironment::CancelDeadline deadlineTimer_;
    bool finished_ = false;
    std::shared_ptr<DnsSdBrowseOperation> retainedSelf_;
};

} // namespace quandrel
